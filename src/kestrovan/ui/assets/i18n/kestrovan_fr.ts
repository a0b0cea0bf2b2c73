<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>kestrovan</name>
    <message numerus="yes">
        <source>%n device(s)</source>
        <translation>
            <numerusform>%n appareil</numerusform>
            <numerusform>%n appareils</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n conflict(s)</source>
        <translation>
            <numerusform>%n conflit</numerusform>
            <numerusform>%n conflits</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n warning(s)</source>
        <translation>
            <numerusform>%n avertissement</numerusform>
            <numerusform>%n avertissements</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n labeled</source>
        <translation>
            <numerusform>%n étiqueté</numerusform>
            <numerusform>%n étiquetés</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n device(s) share</source>
        <translation>
            <numerusform>%n appareil partage</numerusform>
            <numerusform>%n appareils partagent</numerusform>
        </translation>
    </message>
</context>
</TS>
