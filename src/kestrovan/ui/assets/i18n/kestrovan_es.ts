<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>kestrovan</name>
    <message numerus="yes">
        <source>%n device(s)</source>
        <translation>
            <numerusform>%n dispositivo</numerusform>
            <numerusform>%n dispositivos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n conflict(s)</source>
        <translation>
            <numerusform>%n conflicto</numerusform>
            <numerusform>%n conflictos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n warning(s)</source>
        <translation>
            <numerusform>%n advertencia</numerusform>
            <numerusform>%n advertencias</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n labeled</source>
        <translation>
            <numerusform>%n etiquetado</numerusform>
            <numerusform>%n etiquetados</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n device(s) share</source>
        <translation>
            <numerusform>%n dispositivo comparte</numerusform>
            <numerusform>%n dispositivos comparten</numerusform>
        </translation>
    </message>
</context>
</TS>
