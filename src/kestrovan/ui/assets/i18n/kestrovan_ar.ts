<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar">
<context>
    <name>kestrovan</name>
    <message numerus="yes">
        <source>%n device(s)</source>
        <translation>
            <numerusform>%n جهاز</numerusform>
            <numerusform>%n جهاز</numerusform>
            <numerusform>%n جهازان</numerusform>
            <numerusform>%n أجهزة</numerusform>
            <numerusform>%n جهازًا</numerusform>
            <numerusform>%n جهاز</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n conflict(s)</source>
        <translation>
            <numerusform>%n تعارض</numerusform>
            <numerusform>%n تعارض</numerusform>
            <numerusform>%n تعارضان</numerusform>
            <numerusform>%n تعارضات</numerusform>
            <numerusform>%n تعارضًا</numerusform>
            <numerusform>%n تعارض</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n warning(s)</source>
        <translation>
            <numerusform>%n تحذير</numerusform>
            <numerusform>%n تحذير</numerusform>
            <numerusform>%n تحذيران</numerusform>
            <numerusform>%n تحذيرات</numerusform>
            <numerusform>%n تحذيرًا</numerusform>
            <numerusform>%n تحذير</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n labeled</source>
        <translation>
            <numerusform>%n موسوم</numerusform>
            <numerusform>%n موسوم</numerusform>
            <numerusform>%n موسومان</numerusform>
            <numerusform>%n موسومة</numerusform>
            <numerusform>%n موسومًا</numerusform>
            <numerusform>%n موسوم</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n device(s) share</source>
        <translation>
            <numerusform>%n جهاز يشترك في</numerusform>
            <numerusform>%n جهاز يشترك في</numerusform>
            <numerusform>%n جهازان يشتركان في</numerusform>
            <numerusform>%n أجهزة تشترك في</numerusform>
            <numerusform>%n جهازًا يشترك في</numerusform>
            <numerusform>%n جهاز يشترك في</numerusform>
        </translation>
    </message>
    <message>
        <source>Before you start</source>
        <translation>قبل أن تبدأ</translation>
    </message>
    <message>
        <source>Kestrovan runs entirely on your machine. What&apos;s on the networks you scan — IP addresses, device names, everything — never leaves it. A few optional settings help us keep Kestrovan working and improve it. You&apos;re in control of all of them, and nothing is ever tied to you.</source>
        <translation>يعمل Kestrovan بالكامل على جهازك. ما يوجد على الشبكات التي تفحصها — عناوين IP وأسماء الأجهزة وكل شيء — لا يغادره أبدًا. تساعدنا بعض الإعدادات الاختيارية على إبقاء Kestrovan يعمل وعلى تحسينه. أنت تتحكم فيها جميعًا، ولا يُربط أي شيء بك أبدًا.</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>التحقق من التحديثات</translation>
    </message>
    <message>
        <source>Send anonymous crash reports</source>
        <translation>إرسال تقارير أعطال مجهولة الهوية</translation>
    </message>
    <message>
        <source>Checks for updates and sends anonymous crash reports to Kestrovan&apos;s servers. Updates send only your app version and OS — no identifier — and just show a notice with a link; nothing installs on its own. Crash reports use a new random code each time, with file paths and anything identifying removed. Both can be turned off here or any time in Settings.</source>
        <translation>يتحقق من التحديثات ويرسل تقارير أعطال مجهولة الهوية إلى خوادم Kestrovan. لا ترسل التحديثات سوى إصدار التطبيق ونظام التشغيل — دون أي معرّف — وتعرض فقط إشعارًا مع رابط؛ لا يُثبَّت أي شيء من تلقاء نفسه. تستخدم تقارير الأعطال رمزًا عشوائيًا جديدًا في كل مرة، مع إزالة مسارات الملفات وكل ما قد يدل على هويتك. يمكن إيقاف الاثنين هنا أو في أي وقت من الإعدادات.</translation>
    </message>
    <message>
        <source>Share anonymous usage statistics</source>
        <translation>مشاركة إحصاءات استخدام مجهولة الهوية</translation>
    </message>
    <message>
        <source>How often features are used — how many scans, exports, and so on — never what&apos;s in them. Off unless you turn it on. Uses a random install code you can reset any time.</source>
        <translation>مدى استخدام الميزات — كم عملية فحص وتصدير وما إلى ذلك — وليس محتواها أبدًا. متوقف ما لم تشغّله. يستخدم رمز تثبيت عشوائيًا يمكنك إعادة تعيينه في أي وقت.</translation>
    </message>
    <message>
        <source>See exactly what&apos;s sent</source>
        <translation>اطّلع على ما يُرسل بالضبط</translation>
    </message>
    <message>
        <source>Anything sent is kept for 6 months, then deleted automatically.</source>
        <translation>يُحتفظ بكل ما يُرسل لمدة 6 أشهر، ثم يُحذف تلقائيًا.</translation>
    </message>
    <message>
        <source>Turn any of these off and Kestrovan works exactly the same — no feature depends on them, and you won&apos;t be asked again.</source>
        <translation>أوقف أيًّا منها وسيعمل Kestrovan تمامًا كما هو — لا تعتمد عليها أي ميزة، ولن يُطرح عليك السؤال مجددًا.</translation>
    </message>
    <message>
        <source>Start scanning</source>
        <translation>ابدأ الفحص</translation>
    </message>
    <message>
        <source>Data &amp; privacy</source>
        <translation>البيانات والخصوصية</translation>
    </message>
    <message>
        <source>Reset install code</source>
        <translation>إعادة تعيين رمز التثبيت</translation>
    </message>
    <message>
        <source>Update check — what the app sends:</source>
        <translation>التحقق من التحديثات — ما يرسله التطبيق:</translation>
    </message>
    <message>
        <source>Update check — what it receives (read-only; nothing installs on its own):</source>
        <translation>التحقق من التحديثات — ما يتلقاه (للقراءة فقط؛ لا يُثبَّت أي شيء من تلقاء نفسه):</translation>
    </message>
    <message>
        <source>Crash report — what the app sends:</source>
        <translation>تقرير العطل — ما يرسله التطبيق:</translation>
    </message>
    <message>
        <source>Usage statistics — what the app sends:</source>
        <translation>إحصاءات الاستخدام — ما يرسله التطبيق:</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>متصل</translation>
    </message>
    <message>
        <source>Slow</source>
        <translation>بطيء</translation>
    </message>
    <message>
        <source>Conflict</source>
        <translation>تعارض</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>غير متصل</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>الحالة</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>عنوان IP</translation>
    </message>
    <message>
        <source>MAC address</source>
        <translation>عنوان MAC</translation>
    </message>
    <message>
        <source>Vendor</source>
        <translation>المصنّع</translation>
    </message>
    <message>
        <source>Hostname</source>
        <translation>اسم المضيف</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>زمن الاستجابة</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>المنافذ</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>التسمية</translation>
    </message>
    <message>
        <source>IP conflict</source>
        <translation>تعارض IP</translation>
    </message>
    <message>
        <source>click to label…</source>
        <translation>انقر لإضافة تسمية…</translation>
    </message>
    <message>
        <source>Couldn&apos;t open %1</source>
        <translation>تعذّر فتح %1</translation>
    </message>
    <message>
        <source>Local · no account needed</source>
        <translation>محلي · لا حاجة إلى حساب</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>الإصدار</translation>
    </message>
    <message>
        <source>%1 ↗</source>
        <translation>%1 ↗</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
    <message>
        <source>Kestrovan %1 is available.</source>
        <translation>Kestrovan %1 متاح.</translation>
    </message>
    <message>
        <source>Update available</source>
        <translation>يتوفر تحديث</translation>
    </message>
    <message>
        <source>Nothing installs on its own — this opens the download page in your browser.</source>
        <translation>لا يُثبَّت أي شيء تلقائيًا — يفتح هذا صفحة التنزيل في متصفحك.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>ليس الآن</translation>
    </message>
    <message>
        <source>Get the update</source>
        <translation>احصل على التحديث</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>الإعدادات</translation>
    </message>
    <message>
        <source>Language, scanning, updates and local data.</source>
        <translation>اللغة والفحص والتحديثات والبيانات المحلية.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>اللغة</translation>
    </message>
    <message>
        <source>Restart Kestrovan to apply the new language.</source>
        <translation>أعد تشغيل Kestrovan لتطبيق اللغة الجديدة.</translation>
    </message>
    <message>
        <source>Scan options</source>
        <translation>خيارات الفحص</translation>
    </message>
    <message>
        <source>Subnet range</source>
        <translation>نطاق الشبكة الفرعية</translation>
    </message>
    <message>
        <source>Timeout per device (ms)</source>
        <translation>مهلة كل جهاز (مللي ثانية)</translation>
    </message>
    <message>
        <source>Quick port check</source>
        <translation>فحص سريع للمنافذ</translation>
    </message>
    <message>
        <source>Probe common ports (HTTP, RTSP, SSH…) during the scan</source>
        <translation>فحص المنافذ الشائعة (HTTP وRTSP وSSH…) أثناء الفحص</translation>
    </message>
    <message>
        <source>Startup &amp; updates</source>
        <translation>بدء التشغيل والتحديثات</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>البيانات</translation>
    </message>
    <message>
        <source>Local database</source>
        <translation>قاعدة البيانات المحلية</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>فتح المجلد</translation>
    </message>
    <message>
        <source>Clear data</source>
        <translation>مسح البيانات</translation>
    </message>
    <message>
        <source>Your scans, labels and sites stay on this PC — nothing about the networks you scan is ever sent.</source>
        <translation>تبقى عمليات الفحص والتسميات والمواقع على هذا الحاسوب — ولا يُرسل أي شيء عن الشبكات التي تفحصها.</translation>
    </message>
    <message>
        <source>Clear all local data?</source>
        <translation>هل تريد مسح كل البيانات المحلية؟</translation>
    </message>
    <message>
        <source>This permanently deletes your device labels, sites, and saved scan counts, then starts fresh with one default site. Your settings are kept. This can&apos;t be undone.</source>
        <translation>سيؤدي هذا إلى حذف تسميات الأجهزة والمواقع وأعداد الفحص المحفوظة نهائيًا، ثم البدء من جديد بموقع افتراضي واحد. تبقى إعداداتك كما هي. لا يمكن التراجع عن ذلك.</translation>
    </message>
    <message>
        <source>Check %1 for a newer version — app version and OS only, no identifier.</source>
        <translation>التحقق من %1 بحثًا عن إصدار أحدث — إصدار التطبيق ونظام التشغيل فقط، دون أي معرّف.</translation>
    </message>
    <message>
        <source>Send an anonymous, scrubbed report if Kestrovan crashes — a new random code each time.</source>
        <translation>إرسال تقرير مجهول ومنقّح إذا تعطل Kestrovan — برمز عشوائي جديد في كل مرة.</translation>
    </message>
    <message>
        <source>Anonymous feature counts — how many scans and exports, never what&apos;s in them.</source>
        <translation>أعداد مجهولة لاستخدام الميزات — كم عملية فحص وتصدير، وليس محتواها أبدًا.</translation>
    </message>
    <message>
        <source>New install code generated.</source>
        <translation>تم إنشاء رمز تثبيت جديد.</translation>
    </message>
    <message>
        <source>Usage statistics are off — no install code yet.</source>
        <translation>إحصاءات الاستخدام متوقفة — لا يوجد رمز تثبيت بعد.</translation>
    </message>
    <message>
        <source>Couldn&apos;t reset the install code.</source>
        <translation>تعذّرت إعادة تعيين رمز التثبيت.</translation>
    </message>
    <message>
        <source>Couldn&apos;t save this setting.</source>
        <translation>تعذّر حفظ هذا الإعداد.</translation>
    </message>
    <message>
        <source>Couldn&apos;t clear local data.</source>
        <translation>تعذّر مسح البيانات المحلية.</translation>
    </message>
    <message>
        <source>Copied — %1</source>
        <translation>تم النسخ — %1</translation>
    </message>
    <message>
        <source>This network</source>
        <translation>هذه الشبكة</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>نسخ</translation>
    </message>
    <message>
        <source>Adapter</source>
        <translation>المحوّل</translation>
    </message>
    <message>
        <source>Your IP</source>
        <translation>عنوان IP الخاص بك</translation>
    </message>
    <message>
        <source>Subnet</source>
        <translation>الشبكة الفرعية</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>البوابة</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>الوضع</translation>
    </message>
    <message>
        <source>Ping watch</source>
        <translation>مراقبة ping</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>بدء</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>إيقاف</translation>
    </message>
    <message>
        <source>min %1 · avg %2 · max %3</source>
        <translation>الأدنى %1 · المتوسط %2 · الأقصى %3</translation>
    </message>
    <message>
        <source>Enter an IP and press Start to watch latency over time</source>
        <translation>أدخل عنوان IP واضغط بدء لمراقبة زمن الاستجابة بمرور الوقت</translation>
    </message>
    <message>
        <source>Enter a valid IPv4 address to watch</source>
        <translation>أدخل عنوان IPv4 صالحًا لمراقبته</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>سليم</translation>
    </message>
    <message>
        <source>Unreachable</source>
        <translation>تعذّر الوصول</translation>
    </message>
    <message>
        <source>Reachability</source>
        <translation>إمكانية الوصول</translation>
    </message>
    <message>
        <source>Internet</source>
        <translation>الإنترنت</translation>
    </message>
    <message>
        <source>All good — this network is healthy.</source>
        <translation>كل شيء على ما يرام — هذه الشبكة سليمة.</translation>
    </message>
    <message>
        <source>Run check</source>
        <translation>تشغيل الفحص</translation>
    </message>
    <message>
        <source>Infrastructure</source>
        <translation>البنية التحتية</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>الكاميرات</translation>
    </message>
    <message>
        <source>Automation</source>
        <translation>الأتمتة</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>أخرى</translation>
    </message>
    <message>
        <source>No matching devices</source>
        <translation>لا توجد أجهزة مطابقة</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>الفحص</translation>
    </message>
    <message>
        <source>Sites</source>
        <translation>المواقع</translation>
    </message>
    <message>
        <source>Toolkit</source>
        <translation>الأدوات</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>المساعدة</translation>
    </message>
    <message>
        <source>Manage Sites</source>
        <translation>إدارة المواقع</translation>
    </message>
    <message>
        <source>Labels are saved per device (MAC-matched) and grouped by site.</source>
        <translation>تُحفظ التسميات لكل جهاز (بمطابقة عنوان MAC) وتُجمَّع حسب الموقع.</translation>
    </message>
    <message>
        <source>+ New site</source>
        <translation>+ موقع جديد</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>الحالي</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>فتح</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>إعادة التسمية</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>حذف</translation>
    </message>
    <message>
        <source>Last scan</source>
        <translation>آخر فحص</translation>
    </message>
    <message>
        <source>Never scanned</source>
        <translation>لم يُفحص قط</translation>
    </message>
    <message>
        <source>No sites yet — create one with “+ New site”.</source>
        <translation>لا توجد مواقع بعد — أنشئ موقعًا بزر «+ موقع جديد».</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>حفظ</translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation>حذف «%1»؟</translation>
    </message>
    <message>
        <source>This removes the site and its saved scan count. Device labels are saved per device and are kept.</source>
        <translation>يؤدي هذا إلى إزالة الموقع وعدد الفحص المحفوظ له. تُحفظ تسميات الأجهزة لكل جهاز وتبقى كما هي.</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>قبول</translation>
    </message>
    <message>
        <source>Authorization to scan</source>
        <translation>الإذن بالفحص</translation>
    </message>
    <message>
        <source>Kestrovan scans only networks you own or are authorized to scan. Discovery uses ARP, ICMP (ping), TCP connection probes, and LAN-only multicast/broadcast methods (NetBIOS, mDNS, LLMNR) to find and name devices — all on your local network, with nothing sent off your device. By continuing, you confirm you have permission to scan this network.</source>
        <translation>لا يفحص Kestrovan إلا الشبكات التي تملكها أو المصرّح لك بفحصها. يستخدم الاكتشاف بروتوكولات ARP وICMP (ping) ومجسّات اتصال TCP وطرق البث المتعدد/البث العام المقتصرة على الشبكة المحلية (NetBIOS وmDNS وLLMNR) للعثور على الأجهزة وتسميتها — وكل ذلك على شبكتك المحلية، دون إرسال أي شيء خارج جهازك. بالمتابعة، تؤكد أن لديك إذنًا بفحص هذه الشبكة.</translation>
    </message>
    <message>
        <source>Launch Kestrovan at Windows startup</source>
        <translation>تشغيل Kestrovan عند بدء تشغيل Windows</translation>
    </message>
    <message>
        <source>Kestrovan Free · %1</source>
        <translation>Kestrovan Free · %1</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>جارٍ التحقق…</translation>
    </message>
    <message>
        <source>You are up to date.</source>
        <translation>لديك أحدث إصدار.</translation>
    </message>
    <message>
        <source>Couldn&apos;t check for updates.</source>
        <translation>تعذّر التحقق من وجود تحديثات.</translation>
    </message>
    <message>
        <source>Update checks are off. Turn them on in Data &amp; privacy to check.</source>
        <translation>التحقق من التحديثات متوقف. فعّله في البيانات والخصوصية لإجراء التحقق.</translation>
    </message>
    <message>
        <source>Adapter / subnet</source>
        <translation>المحول / الشبكة الفرعية</translation>
    </message>
    <message>
        <source>Ping sweep (always on)</source>
        <translation>مسح ping (مفعّل دائمًا)</translation>
    </message>
    <message>
        <source>is coming.</source>
        <translation>قادم قريبًا.</translation>
    </message>
    <message>
        <source>Notify me</source>
        <translation>أعلمني</translation>
    </message>
    <message>
        <source>View</source>
        <translation>عرض</translation>
    </message>
    <message>
        <source>Show all</source>
        <translation>عرض الكل</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>تصدير CSV</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>ملفات CSV (*.csv)</translation>
    </message>
    <message>
        <source>Export failed — %1</source>
        <translation>فشل التصدير — %1</translation>
    </message>
    <message>
        <source>Subnet calculator</source>
        <translation>حاسبة الشبكة الفرعية</translation>
    </message>
    <message>
        <source>Is this IP taken?</source>
        <translation>هل عنوان IP هذا مستخدم؟</translation>
    </message>
    <message>
        <source>Field Toolkit</source>
        <translation>أدوات الميدان</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>الجهاز</translation>
    </message>
    <message>
        <source>Previous device</source>
        <translation>الجهاز السابق</translation>
    </message>
    <message>
        <source>Next device</source>
        <translation>الجهاز التالي</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>إغلاق</translation>
    </message>
    <message>
        <source>Needs a MAC address to label</source>
        <translation>يلزم عنوان MAC لإضافة تسمية</translation>
    </message>
    <message>
        <source>Suggested:</source>
        <translation>مقترح:</translation>
    </message>
    <message>
        <source>Label saved</source>
        <translation>حُفظت التسمية</translation>
    </message>
    <message>
        <source>OS hint</source>
        <translation>نظام التشغيل المرجّح</translation>
    </message>
    <message>
        <source>Open ports</source>
        <translation>المنافذ المفتوحة</translation>
    </message>
    <message>
        <source>Protocols</source>
        <translation>البروتوكولات</translation>
    </message>
    <message>
        <source>No devices yet</source>
        <translation>لا توجد أجهزة بعد</translation>
    </message>
    <message>
        <source>Connect to the site network and press Scan Site — every device shows up here with a smart label.</source>
        <translation>اتصل بشبكة الموقع واضغط فحص الموقع — سيظهر هنا كل جهاز مع تسمية ذكية.</translation>
    </message>
    <message>
        <source>Scanning…</source>
        <translation>جارٍ الفحص…</translation>
    </message>
    <message>
        <source>Looking for devices on the network…</source>
        <translation>جارٍ البحث عن أجهزة على الشبكة…</translation>
    </message>
    <message>
        <source>No network detected</source>
        <translation>لم يتم اكتشاف أي شبكة</translation>
    </message>
    <message>
        <source>No active adapter found. Check the Ethernet cable or Wi-Fi connection, then try again.</source>
        <translation>لم يتم العثور على محوّل نشط. تحقق من كابل الإيثرنت أو اتصال Wi-Fi، ثم حاول مرة أخرى.</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>حاول مرة أخرى</translation>
    </message>
    <message>
        <source>Select a network adapter</source>
        <translation>اختر محوّل شبكة</translation>
    </message>
    <message>
        <source>Npcap not detected — scanned with the ping fallback. Install Npcap (https://npcap.com) for faster, more complete ARP-based discovery.</source>
        <translation>لم يتم اكتشاف Npcap — تم الفحص بطريقة ping البديلة. ثبّت Npcap (https://npcap.com) لاكتشاف أسرع وأكثر اكتمالًا يعتمد على ARP.</translation>
    </message>
    <message>
        <source>Scan Site</source>
        <translation>فحص الموقع</translation>
    </message>
    <message>
        <source>In use</source>
        <translation>مستخدم</translation>
    </message>
    <message>
        <source>In use by: %1</source>
        <translation>يستخدمه: %1</translation>
    </message>
    <message>
        <source>No response — appears free.</source>
        <translation>لا يوجد رد — يبدو متاحًا.</translation>
    </message>
    <message>
        <source>Scan this subnet to confirm it&apos;s free</source>
        <translation>افحص هذه الشبكة الفرعية للتأكد من أنه متاح</translation>
    </message>
    <message>
        <source>Network address — not assignable</source>
        <translation>عنوان الشبكة — لا يمكن تخصيصه</translation>
    </message>
    <message>
        <source>Broadcast address — not assignable</source>
        <translation>عنوان البث — لا يمكن تخصيصه</translation>
    </message>
    <message>
        <source>Enter a valid IPv4 address.</source>
        <translation>أدخل عنوان IPv4 صالحًا.</translation>
    </message>
    <message>
        <source>Checks ARP + ping before you assign a static IP to a new device.</source>
        <translation>يتحقق عبر ARP و ping قبل أن تخصص عنوان IP ثابتًا لجهاز جديد.</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>تحقق</translation>
    </message>
    <message>
        <source>Click to copy</source>
        <translation>انقر للنسخ</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>القناع</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>الشبكة</translation>
    </message>
    <message>
        <source>Usable hosts</source>
        <translation>المضيفون المتاحون</translation>
    </message>
    <message>
        <source>Next free IPs</source>
        <translation>عناوين IP المتاحة التالية</translation>
    </message>
    <message>
        <source>Scan this subnet to find free IPs</source>
        <translation>افحص هذه الشبكة الفرعية للعثور على عناوين IP متاحة</translation>
    </message>
    <message>
        <source>narrow to /20 or smaller</source>
        <translation>ضيّق النطاق إلى /20 أو أصغر</translation>
    </message>
    <message>
        <source>none free in this range</source>
        <translation>لا يوجد عنوان متاح في هذا النطاق</translation>
    </message>
    <message>
        <source>Quick checks for when you are standing at the rack — no full scan required.</source>
        <translation>فحوصات سريعة عندما تقف أمام الخزانة — دون الحاجة إلى فحص كامل.</translation>
    </message>
    <message>
        <source>Search IP, MAC, vendor, label…</source>
        <translation>ابحث عن IP أو MAC أو المصنّع أو التسمية…</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>تجميع</translation>
    </message>
    <message>
        <source>Last scan: %1</source>
        <translation>آخر فحص: %1</translation>
    </message>
    <message>
        <source>Scan completed in %1 s · %2</source>
        <translation>اكتمل الفحص في %1 ث · %2</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>التفاصيل</translation>
    </message>
    <message>
        <source>Copy IP</source>
        <translation>نسخ IP</translation>
    </message>
    <message>
        <source>Copy MAC</source>
        <translation>نسخ MAC</translation>
    </message>
    <message>
        <source>this visit</source>
        <translation>هذه الزيارة</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>إجراءات</translation>
    </message>
    <message>
        <source>Wake-on-LAN</source>
        <translation>الإيقاظ عبر الشبكة</translation>
    </message>
    <message>
        <source>Open in browser</source>
        <translation>فتح في المتصفح</translation>
    </message>
    <message>
        <source>RDP</source>
        <translation>RDP</translation>
    </message>
    <message>
        <source>SSH</source>
        <translation>SSH</translation>
    </message>
    <message>
        <source>Telnet</source>
        <translation>Telnet</translation>
    </message>
    <message>
        <source>Magic packet sent → %1</source>
        <translation>تم إرسال الحزمة السحرية ← %1</translation>
    </message>
    <message>
        <source>Wake-on-LAN failed</source>
        <translation>تعذّر الإيقاظ عبر الشبكة</translation>
    </message>
    <message>
        <source>Couldn&apos;t open the browser</source>
        <translation>تعذّر فتح المتصفح</translation>
    </message>
    <message>
        <source>No %1 client found — install one to connect.</source>
        <translation>لم يُعثر على عميل %1 — ثبّت واحدًا للاتصال.</translation>
    </message>
    <message>
        <source>Last scan · %1 · %2 — not live. Run a scan to refresh.</source>
        <translation>آخر فحص · %1 · %2 — ليس مباشرًا. شغّل فحصًا للتحديث.</translation>
    </message>
    <message>
        <source>Not sent: no network of this computer holds %1.</source>
        <translation>لم يُرسَل: لا توجد شبكة على هذا الكمبيوتر تضم %1.</translation>
    </message>
    <message>
        <source>No terminal found to run %1 in — install one or set TERMINAL.</source>
        <translation>لم يُعثر على طرفية لتشغيل %1 — ثبّت واحدة أو عيّن TERMINAL.</translation>
    </message>
    <message>
        <source>Couldn&apos;t start %1.</source>
        <translation>تعذّر تشغيل %1.</translation>
    </message>
    <message>
        <source>Not a valid IP address: %1</source>
        <translation>ليس عنوان IP صالحًا: %1</translation>
    </message>
    <message>
        <source>Launch Kestrovan when you log in</source>
        <translation>تشغيل Kestrovan عند تسجيل الدخول</translation>
    </message>
    <message>
        <source>Stop the scan before clearing local data.</source>
        <translation>أوقف الفحص قبل مسح البيانات المحلية.</translation>
    </message>
    <message>
        <source>This label could not be saved: %1</source>
        <translation>تعذّر حفظ هذه التسمية: %1</translation>
    </message>
    <message>
        <source>Some settings could not be read; the defaults are used.</source>
        <translation>تعذّرت قراءة بعض الإعدادات؛ تُستخدم القيم الافتراضية.</translation>
    </message>
    <message>
        <source>The current site could not be read; no site is selected.</source>
        <translation>تعذّرت قراءة الموقع الحالي؛ لم يُحدَّد أي موقع.</translation>
    </message>
    <message>
        <source>The sites could not be read.</source>
        <translation>تعذّرت قراءة المواقع.</translation>
    </message>
    <message>
        <source>The last scan of this site could not be read.</source>
        <translation>تعذّرت قراءة آخر فحص لهذا الموقع.</translation>
    </message>
    <message>
        <source>Some devices of the last scan of this site could not be read.</source>
        <translation>تعذّرت قراءة بعض أجهزة آخر فحص لهذا الموقع.</translation>
    </message>
    <message>
        <source>The device labels could not be read.</source>
        <translation>تعذّرت قراءة تسميات الأجهزة.</translation>
    </message>
    <message>
        <source>its site was deleted while it ran.</source>
        <translation>حُذف موقعه أثناء تشغيله.</translation>
    </message>
    <message>
        <source>This scan could not be saved: %1</source>
        <translation>تعذّر حفظ هذا الفحص: %1</translation>
    </message>
    <message>
        <source>Scan stopped after %1 s · %2</source>
        <translation>توقف الفحص بعد %1 ث · %2</translation>
    </message>
    <message>
        <source>Waiting for a reply</source>
        <translation>في انتظار رد</translation>
    </message>
    <message>
        <source>Watching %1</source>
        <translation>جارٍ مراقبة %1</translation>
    </message>
    <message numerus="yes">
        <source>Watching %1 · %2 of %n ping(s) unanswered</source>
        <translation>
            <numerusform>جارٍ مراقبة %1 · %2 من %n محاولة بلا رد</numerusform>
            <numerusform>جارٍ مراقبة %1 · %2 من %n محاولة بلا رد</numerusform>
            <numerusform>جارٍ مراقبة %1 · %2 من %n محاولتين بلا رد</numerusform>
            <numerusform>جارٍ مراقبة %1 · %2 من %n محاولات بلا رد</numerusform>
            <numerusform>جارٍ مراقبة %1 · %2 من %n محاولة بلا رد</numerusform>
            <numerusform>جارٍ مراقبة %1 · %2 من %n محاولة بلا رد</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n ping(s) unanswered</source>
        <translation>
            <numerusform>%1 من %n محاولة بلا رد</numerusform>
            <numerusform>%1 من %n محاولة بلا رد</numerusform>
            <numerusform>%1 من %n محاولتين بلا رد</numerusform>
            <numerusform>%1 من %n محاولات بلا رد</numerusform>
            <numerusform>%1 من %n محاولة بلا رد</numerusform>
            <numerusform>%1 من %n محاولة بلا رد</numerusform>
        </translation>
    </message>
    <message>
        <source>The time of the last scan of this site could not be read.</source>
        <translation>تعذّرت قراءة وقت آخر فحص لهذا الموقع.</translation>
    </message>
    <message>
        <source>unknown time</source>
        <translation>وقت غير معروف</translation>
    </message>
    <message>
        <source>This action failed.</source>
        <translation>تعذّر تنفيذ هذا الإجراء.</translation>
    </message>
    <message>
        <source>This action failed: %1</source>
        <translation>تعذّر تنفيذ هذا الإجراء: %1</translation>
    </message>
</context>
</TS>
