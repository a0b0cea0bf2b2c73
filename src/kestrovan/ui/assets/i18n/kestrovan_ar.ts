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
</context>
</TS>
