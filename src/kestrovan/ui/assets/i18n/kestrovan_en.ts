<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>kestrovan</name>
    <message numerus="yes">
        <source>%n device(s)</source>
        <translation>
            <numerusform>%n device</numerusform>
            <numerusform>%n devices</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n conflict(s)</source>
        <translation>
            <numerusform>%n conflict</numerusform>
            <numerusform>%n conflicts</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n warning(s)</source>
        <translation>
            <numerusform>%n warning</numerusform>
            <numerusform>%n warnings</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n labeled</source>
        <translation>
            <numerusform>%n labeled</numerusform>
            <numerusform>%n labeled</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n device(s) share</source>
        <translation>
            <numerusform>%n device shares</numerusform>
            <numerusform>%n devices share</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Watching %1 · %2 of %n ping(s) unanswered</source>
        <translation>
            <numerusform>Watching %1 · %2 of %n ping unanswered</numerusform>
            <numerusform>Watching %1 · %2 of %n pings unanswered</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n ping(s) unanswered</source>
        <translation>
            <numerusform>%1 of %n ping unanswered</numerusform>
            <numerusform>%1 of %n pings unanswered</numerusform>
        </translation>
    </message>
</context>
</TS>
