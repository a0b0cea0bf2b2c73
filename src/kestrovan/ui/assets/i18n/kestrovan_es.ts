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
    <message>
        <source>Before you start</source>
        <translation>Antes de empezar</translation>
    </message>
    <message>
        <source>Kestrovan runs entirely on your machine. What&apos;s on the networks you scan — IP addresses, device names, everything — never leaves it. A few optional settings help us keep Kestrovan working and improve it. You&apos;re in control of all of them, and nothing is ever tied to you.</source>
        <translation>Kestrovan funciona por completo en tu equipo. Lo que hay en las redes que escaneas —direcciones IP, nombres de dispositivos, todo— nunca sale de él. Unos pocos ajustes opcionales nos ayudan a mantener Kestrovan en marcha y a mejorarlo. Tú los controlas todos, y nada se vincula nunca contigo.</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Buscar actualizaciones</translation>
    </message>
    <message>
        <source>Send anonymous crash reports</source>
        <translation>Enviar informes de errores anónimos</translation>
    </message>
    <message>
        <source>Checks for updates and sends anonymous crash reports to Kestrovan&apos;s servers. Updates send only your app version and OS — no identifier — and just show a notice with a link; nothing installs on its own. Crash reports use a new random code each time, with file paths and anything identifying removed. Both can be turned off here or any time in Settings.</source>
        <translation>Busca actualizaciones y envía informes de errores anónimos a los servidores de Kestrovan. Las actualizaciones solo envían la versión de la aplicación y el sistema operativo —sin identificador— y solo muestran un aviso con un enlace; nada se instala por sí solo. Los informes de errores usan cada vez un código aleatorio nuevo, sin rutas de archivo ni nada que identifique. Ambos pueden desactivarse aquí o en cualquier momento en Ajustes.</translation>
    </message>
    <message>
        <source>Share anonymous usage statistics</source>
        <translation>Compartir estadísticas de uso anónimas</translation>
    </message>
    <message>
        <source>How often features are used — how many scans, exports, and so on — never what&apos;s in them. Off unless you turn it on. Uses a random install code you can reset any time.</source>
        <translation>Con qué frecuencia se usan las funciones —cuántos escaneos, exportaciones, etc.—, nunca su contenido. Desactivado salvo que lo actives. Usa un código de instalación aleatorio que puedes restablecer cuando quieras.</translation>
    </message>
    <message>
        <source>See exactly what&apos;s sent</source>
        <translation>Ver exactamente qué se envía</translation>
    </message>
    <message>
        <source>Anything sent is kept for 6 months, then deleted automatically.</source>
        <translation>Todo lo enviado se conserva 6 meses y después se elimina automáticamente.</translation>
    </message>
    <message>
        <source>Turn any of these off and Kestrovan works exactly the same — no feature depends on them, and you won&apos;t be asked again.</source>
        <translation>Si desactivas cualquiera de estas opciones, Kestrovan funciona exactamente igual: ninguna función depende de ellas y no se te volverá a preguntar.</translation>
    </message>
    <message>
        <source>Start scanning</source>
        <translation>Empezar a escanear</translation>
    </message>
    <message>
        <source>Data &amp; privacy</source>
        <translation>Datos y privacidad</translation>
    </message>
    <message>
        <source>Reset install code</source>
        <translation>Restablecer código de instalación</translation>
    </message>
    <message>
        <source>Update check — what the app sends:</source>
        <translation>Búsqueda de actualizaciones: lo que envía la aplicación:</translation>
    </message>
    <message>
        <source>Update check — what it receives (read-only; nothing installs on its own):</source>
        <translation>Búsqueda de actualizaciones: lo que recibe (solo lectura; nada se instala por sí solo):</translation>
    </message>
    <message>
        <source>Crash report — what the app sends:</source>
        <translation>Informe de errores: lo que envía la aplicación:</translation>
    </message>
    <message>
        <source>Usage statistics — what the app sends:</source>
        <translation>Estadísticas de uso: lo que envía la aplicación:</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>En línea</translation>
    </message>
    <message>
        <source>Slow</source>
        <translation>Lento</translation>
    </message>
    <message>
        <source>Conflict</source>
        <translation>Conflicto</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Sin conexión</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>Dirección IP</translation>
    </message>
    <message>
        <source>MAC address</source>
        <translation>Dirección MAC</translation>
    </message>
    <message>
        <source>Vendor</source>
        <translation>Fabricante</translation>
    </message>
    <message>
        <source>Hostname</source>
        <translation>Nombre de host</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>Latencia</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Puertos</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Etiqueta</translation>
    </message>
    <message>
        <source>IP conflict</source>
        <translation>Conflicto de IP</translation>
    </message>
    <message>
        <source>click to label…</source>
        <translation>clic para etiquetar…</translation>
    </message>
    <message>
        <source>Couldn&apos;t open %1</source>
        <translation>No se pudo abrir %1</translation>
    </message>
    <message>
        <source>Local · no account needed</source>
        <translation>Local · sin necesidad de cuenta</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versión</translation>
    </message>
    <message>
        <source>%1 ↗</source>
        <translation>%1 ↗</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Kestrovan %1 is available.</source>
        <translation>Kestrovan %1 está disponible.</translation>
    </message>
    <message>
        <source>Update available</source>
        <translation>Actualización disponible</translation>
    </message>
    <message>
        <source>Nothing installs on its own — this opens the download page in your browser.</source>
        <translation>Nada se instala por sí solo: esto abre la página de descarga en tu navegador.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Ahora no</translation>
    </message>
    <message>
        <source>Get the update</source>
        <translation>Obtener la actualización</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Language, scanning, updates and local data.</source>
        <translation>Idioma, escaneo, actualizaciones y datos locales.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Restart Kestrovan to apply the new language.</source>
        <translation>Reinicia Kestrovan para aplicar el nuevo idioma.</translation>
    </message>
    <message>
        <source>Scan options</source>
        <translation>Opciones de escaneo</translation>
    </message>
    <message>
        <source>Subnet range</source>
        <translation>Rango de subred</translation>
    </message>
    <message>
        <source>Timeout per device (ms)</source>
        <translation>Tiempo de espera por dispositivo (ms)</translation>
    </message>
    <message>
        <source>Quick port check</source>
        <translation>Comprobación rápida de puertos</translation>
    </message>
    <message>
        <source>Probe common ports (HTTP, RTSP, SSH…) during the scan</source>
        <translation>Sondear puertos comunes (HTTP, RTSP, SSH…) durante el escaneo</translation>
    </message>
    <message>
        <source>Startup &amp; updates</source>
        <translation>Inicio y actualizaciones</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Datos</translation>
    </message>
    <message>
        <source>Local database</source>
        <translation>Base de datos local</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>Abrir carpeta</translation>
    </message>
    <message>
        <source>Clear data</source>
        <translation>Borrar datos</translation>
    </message>
    <message>
        <source>Your scans, labels and sites stay on this PC — nothing about the networks you scan is ever sent.</source>
        <translation>Tus escaneos, etiquetas y sitios se quedan en este PC: nunca se envía nada sobre las redes que escaneas.</translation>
    </message>
    <message>
        <source>Clear all local data?</source>
        <translation>¿Borrar todos los datos locales?</translation>
    </message>
    <message>
        <source>This permanently deletes your device labels, sites, and saved scan counts, then starts fresh with one default site. Your settings are kept. This can&apos;t be undone.</source>
        <translation>Esto elimina para siempre las etiquetas de dispositivos, los sitios y los recuentos de escaneos guardados, y empieza de nuevo con un sitio predeterminado. Tu configuración se conserva. No se puede deshacer.</translation>
    </message>
    <message>
        <source>Check %1 for a newer version — app version and OS only, no identifier.</source>
        <translation>Consultar %1 por si hay una versión más reciente: solo la versión de la app y el sistema operativo, sin identificador.</translation>
    </message>
    <message>
        <source>Send an anonymous, scrubbed report if Kestrovan crashes — a new random code each time.</source>
        <translation>Enviar un informe anónimo y depurado si Kestrovan se bloquea, con un código aleatorio nuevo cada vez.</translation>
    </message>
    <message>
        <source>Anonymous feature counts — how many scans and exports, never what&apos;s in them.</source>
        <translation>Recuentos anónimos de funciones: cuántos escaneos y exportaciones, nunca su contenido.</translation>
    </message>
    <message>
        <source>New install code generated.</source>
        <translation>Se generó un nuevo código de instalación.</translation>
    </message>
    <message>
        <source>Usage statistics are off — no install code yet.</source>
        <translation>Las estadísticas de uso están desactivadas: aún no hay código de instalación.</translation>
    </message>
    <message>
        <source>Couldn&apos;t reset the install code.</source>
        <translation>No se pudo restablecer el código de instalación.</translation>
    </message>
    <message>
        <source>Couldn&apos;t save this setting.</source>
        <translation>No se pudo guardar este ajuste.</translation>
    </message>
    <message>
        <source>Couldn&apos;t clear local data.</source>
        <translation>No se pudieron borrar los datos locales.</translation>
    </message>
    <message>
        <source>Copied — %1</source>
        <translation>Copiado — %1</translation>
    </message>
    <message>
        <source>This network</source>
        <translation>Esta red</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Adapter</source>
        <translation>Adaptador</translation>
    </message>
    <message>
        <source>Your IP</source>
        <translation>Tu IP</translation>
    </message>
    <message>
        <source>Subnet</source>
        <translation>Subred</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Puerta de enlace</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modo</translation>
    </message>
    <message>
        <source>Ping watch</source>
        <translation>Seguimiento de ping</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Iniciar</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>min %1 · avg %2 · max %3</source>
        <translation>mín %1 · media %2 · máx %3</translation>
    </message>
    <message>
        <source>Enter an IP and press Start to watch latency over time</source>
        <translation>Escribe una IP y pulsa Iniciar para seguir la latencia en el tiempo</translation>
    </message>
    <message>
        <source>Enter a valid IPv4 address to watch</source>
        <translation>Escribe una dirección IPv4 válida para seguirla</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unreachable</source>
        <translation>Inaccesible</translation>
    </message>
    <message>
        <source>Reachability</source>
        <translation>Accesibilidad</translation>
    </message>
    <message>
        <source>Internet</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>All good — this network is healthy.</source>
        <translation>Todo bien: esta red funciona correctamente.</translation>
    </message>
    <message>
        <source>Run check</source>
        <translation>Comprobar</translation>
    </message>
    <message>
        <source>Infrastructure</source>
        <translation>Infraestructura</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Cámaras</translation>
    </message>
    <message>
        <source>Automation</source>
        <translation>Automatización</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Otros</translation>
    </message>
    <message>
        <source>No matching devices</source>
        <translation>No hay dispositivos que coincidan</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Escanear</translation>
    </message>
    <message>
        <source>Sites</source>
        <translation>Sitios</translation>
    </message>
    <message>
        <source>Toolkit</source>
        <translation>Herramientas</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Manage Sites</source>
        <translation>Gestionar sitios</translation>
    </message>
    <message>
        <source>Labels are saved per device (MAC-matched) and grouped by site.</source>
        <translation>Las etiquetas se guardan por dispositivo (según la MAC) y se agrupan por sitio.</translation>
    </message>
    <message>
        <source>+ New site</source>
        <translation>+ Nuevo sitio</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Actual</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Renombrar</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Last scan</source>
        <translation>Último escaneo</translation>
    </message>
    <message>
        <source>Never scanned</source>
        <translation>Nunca escaneado</translation>
    </message>
    <message>
        <source>No sites yet — create one with “+ New site”.</source>
        <translation>Aún no hay sitios: cree uno con «+ Nuevo sitio».</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation>¿Eliminar «%1»?</translation>
    </message>
    <message>
        <source>This removes the site and its saved scan count. Device labels are saved per device and are kept.</source>
        <translation>Esto elimina el sitio y su recuento de escaneo guardado. Las etiquetas se guardan por dispositivo y se conservan.</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Authorization to scan</source>
        <translation>Autorización para escanear</translation>
    </message>
    <message>
        <source>Kestrovan scans only networks you own or are authorized to scan. Discovery uses ARP, ICMP (ping), TCP connection probes, and LAN-only multicast/broadcast methods (NetBIOS, mDNS, LLMNR) to find and name devices — all on your local network, with nothing sent off your device. By continuing, you confirm you have permission to scan this network.</source>
        <translation>Kestrovan solo escanea redes que le pertenecen o que está autorizado a escanear. El descubrimiento usa ARP, ICMP (ping), sondeos de conexión TCP y métodos de multidifusión/difusión solo en la LAN (NetBIOS, mDNS, LLMNR) para encontrar y nombrar dispositivos — todo en su red local, sin enviar nada fuera de su dispositivo. Al continuar, confirma que tiene permiso para escanear esta red.</translation>
    </message>
    <message>
        <source>Launch Kestrovan at Windows startup</source>
        <translation>Iniciar Kestrovan al arrancar Windows</translation>
    </message>
    <message>
        <source>Kestrovan Free · %1</source>
        <translation>Kestrovan Free · %1</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Comprobando…</translation>
    </message>
    <message>
        <source>You are up to date.</source>
        <translation>Tienes la última versión.</translation>
    </message>
    <message>
        <source>Couldn&apos;t check for updates.</source>
        <translation>No se pudo buscar actualizaciones.</translation>
    </message>
    <message>
        <source>Update checks are off. Turn them on in Data &amp; privacy to check.</source>
        <translation>La búsqueda de actualizaciones está desactivada. Actívala en Datos y privacidad para buscar.</translation>
    </message>
    <message>
        <source>Adapter / subnet</source>
        <translation>Adaptador / subred</translation>
    </message>
    <message>
        <source>Ping sweep (always on)</source>
        <translation>Barrido de ping (siempre activo)</translation>
    </message>
    <message>
        <source>is coming.</source>
        <translation>llegará pronto.</translation>
    </message>
    <message>
        <source>Notify me</source>
        <translation>Avisarme</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ver</translation>
    </message>
    <message>
        <source>Show all</source>
        <translation>Mostrar todo</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>Exportar CSV</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>Archivos CSV (*.csv)</translation>
    </message>
    <message>
        <source>Export failed — %1</source>
        <translation>Error al exportar — %1</translation>
    </message>
    <message>
        <source>Subnet calculator</source>
        <translation>Calculadora de subred</translation>
    </message>
    <message>
        <source>Is this IP taken?</source>
        <translation>¿Está ocupada esta IP?</translation>
    </message>
    <message>
        <source>Field Toolkit</source>
        <translation>Herramientas de campo</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Dispositivo</translation>
    </message>
    <message>
        <source>Previous device</source>
        <translation>Dispositivo anterior</translation>
    </message>
    <message>
        <source>Next device</source>
        <translation>Dispositivo siguiente</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Needs a MAC address to label</source>
        <translation>Se necesita una dirección MAC para etiquetar</translation>
    </message>
    <message>
        <source>Suggested:</source>
        <translation>Sugerida:</translation>
    </message>
    <message>
        <source>Label saved</source>
        <translation>Etiqueta guardada</translation>
    </message>
    <message>
        <source>OS hint</source>
        <translation>Indicio de SO</translation>
    </message>
    <message>
        <source>Open ports</source>
        <translation>Puertos abiertos</translation>
    </message>
    <message>
        <source>Protocols</source>
        <translation>Protocolos</translation>
    </message>
    <message>
        <source>No devices yet</source>
        <translation>Aún no hay dispositivos</translation>
    </message>
    <message>
        <source>Connect to the site network and press Scan Site — every device shows up here with a smart label.</source>
        <translation>Conéctese a la red del sitio y pulse Escanear sitio: cada dispositivo aparecerá aquí con una etiqueta inteligente.</translation>
    </message>
    <message>
        <source>Scanning…</source>
        <translation>Escaneando…</translation>
    </message>
    <message>
        <source>Looking for devices on the network…</source>
        <translation>Buscando dispositivos en la red…</translation>
    </message>
    <message>
        <source>No network detected</source>
        <translation>No se detectó ninguna red</translation>
    </message>
    <message>
        <source>No active adapter found. Check the Ethernet cable or Wi-Fi connection, then try again.</source>
        <translation>No se encontró ningún adaptador activo. Compruebe el cable Ethernet o la conexión Wi-Fi y vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Select a network adapter</source>
        <translation>Seleccione un adaptador de red</translation>
    </message>
    <message>
        <source>Npcap not detected — scanned with the ping fallback. Install Npcap (https://npcap.com) for faster, more complete ARP-based discovery.</source>
        <translation>Npcap no detectado: se escaneó con el método alternativo de ping. Instale Npcap (https://npcap.com) para un descubrimiento por ARP más rápido y completo.</translation>
    </message>
    <message>
        <source>Scan Site</source>
        <translation>Escanear sitio</translation>
    </message>
    <message>
        <source>In use</source>
        <translation>En uso</translation>
    </message>
    <message>
        <source>In use by: %1</source>
        <translation>En uso por: %1</translation>
    </message>
    <message>
        <source>No response — appears free.</source>
        <translation>Sin respuesta — parece libre.</translation>
    </message>
    <message>
        <source>Scan this subnet to confirm it&apos;s free</source>
        <translation>Escanee esta subred para confirmar que está libre</translation>
    </message>
    <message>
        <source>Network address — not assignable</source>
        <translation>Dirección de red — no asignable</translation>
    </message>
    <message>
        <source>Broadcast address — not assignable</source>
        <translation>Dirección de difusión — no asignable</translation>
    </message>
    <message>
        <source>Enter a valid IPv4 address.</source>
        <translation>Introduzca una dirección IPv4 válida.</translation>
    </message>
    <message>
        <source>Checks ARP + ping before you assign a static IP to a new device.</source>
        <translation>Comprueba ARP + ping antes de asignar una IP estática a un dispositivo nuevo.</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Comprobar</translation>
    </message>
    <message>
        <source>Click to copy</source>
        <translation>Haga clic para copiar</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Máscara</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>Usable hosts</source>
        <translation>Hosts utilizables</translation>
    </message>
    <message>
        <source>Next free IPs</source>
        <translation>Próximas IP libres</translation>
    </message>
    <message>
        <source>Scan this subnet to find free IPs</source>
        <translation>Escanee esta subred para encontrar IP libres</translation>
    </message>
    <message>
        <source>narrow to /20 or smaller</source>
        <translation>reduzca a /20 o menos</translation>
    </message>
    <message>
        <source>none free in this range</source>
        <translation>ninguna libre en este rango</translation>
    </message>
    <message>
        <source>Quick checks for when you are standing at the rack — no full scan required.</source>
        <translation>Comprobaciones rápidas para cuando está frente al rack — sin necesidad de un escaneo completo.</translation>
    </message>
    <message>
        <source>Search IP, MAC, vendor, label…</source>
        <translation>Buscar IP, MAC, fabricante, etiqueta…</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Agrupar</translation>
    </message>
    <message>
        <source>Last scan: %1</source>
        <translation>Último escaneo: %1</translation>
    </message>
    <message>
        <source>Scan completed in %1 s · %2</source>
        <translation>Escaneo completado en %1 s · %2</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Detalles</translation>
    </message>
    <message>
        <source>Copy IP</source>
        <translation>Copiar IP</translation>
    </message>
    <message>
        <source>Copy MAC</source>
        <translation>Copiar MAC</translation>
    </message>
    <message>
        <source>this visit</source>
        <translation>esta visita</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Acciones</translation>
    </message>
    <message>
        <source>Wake-on-LAN</source>
        <translation>Wake-on-LAN</translation>
    </message>
    <message>
        <source>Open in browser</source>
        <translation>Abrir en el navegador</translation>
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
        <translation>Paquete mágico enviado → %1</translation>
    </message>
    <message>
        <source>Wake-on-LAN failed</source>
        <translation>Falló el Wake-on-LAN</translation>
    </message>
    <message>
        <source>Couldn&apos;t open the browser</source>
        <translation>No se pudo abrir el navegador</translation>
    </message>
    <message>
        <source>No %1 client found — install one to connect.</source>
        <translation>No se encontró ningún cliente %1 — instala uno para conectarte.</translation>
    </message>
    <message>
        <source>Last scan · %1 · %2 — not live. Run a scan to refresh.</source>
        <translation>Último escaneo · %1 · %2 — no es en vivo. Ejecuta un escaneo para actualizar.</translation>
    </message>
    <message>
        <source>Not sent: no network of this computer holds %1.</source>
        <translation>No se envió: ninguna red de este equipo contiene %1.</translation>
    </message>
    <message>
        <source>No terminal found to run %1 in — install one or set TERMINAL.</source>
        <translation>No se encontró un terminal para ejecutar %1: instale uno o defina TERMINAL.</translation>
    </message>
    <message>
        <source>Couldn&apos;t start %1.</source>
        <translation>No se pudo iniciar %1.</translation>
    </message>
    <message>
        <source>Not a valid IP address: %1</source>
        <translation>No es una dirección IP válida: %1</translation>
    </message>
    <message>
        <source>Launch Kestrovan when you log in</source>
        <translation>Iniciar Kestrovan al iniciar sesión</translation>
    </message>
    <message>
        <source>Stop the scan before clearing local data.</source>
        <translation>Detenga el escaneo antes de borrar los datos locales.</translation>
    </message>
    <message>
        <source>This label could not be saved: %1</source>
        <translation>No se pudo guardar esta etiqueta: %1</translation>
    </message>
    <message>
        <source>Some settings could not be read; the defaults are used.</source>
        <translation>No se pudieron leer algunos ajustes; se usan los valores predeterminados.</translation>
    </message>
    <message>
        <source>The current site could not be read; no site is selected.</source>
        <translation>No se pudo leer el sitio actual; no hay ningún sitio seleccionado.</translation>
    </message>
    <message>
        <source>The sites could not be read.</source>
        <translation>No se pudieron leer los sitios.</translation>
    </message>
    <message>
        <source>The last scan of this site could not be read.</source>
        <translation>No se pudo leer el último escaneo de este sitio.</translation>
    </message>
    <message>
        <source>Some devices of the last scan of this site could not be read.</source>
        <translation>No se pudieron leer algunos dispositivos del último escaneo de este sitio.</translation>
    </message>
    <message>
        <source>The device labels could not be read.</source>
        <translation>No se pudieron leer las etiquetas de los dispositivos.</translation>
    </message>
    <message>
        <source>its site was deleted while it ran.</source>
        <translation>su sitio se eliminó mientras se ejecutaba.</translation>
    </message>
    <message>
        <source>This scan could not be saved: %1</source>
        <translation>No se pudo guardar este escaneo: %1</translation>
    </message>
    <message>
        <source>Scan stopped after %1 s · %2</source>
        <translation>Escaneo detenido tras %1 s · %2</translation>
    </message>
    <message>
        <source>Waiting for a reply</source>
        <translation>Esperando una respuesta</translation>
    </message>
    <message>
        <source>Watching %1</source>
        <translation>Siguiendo %1</translation>
    </message>
    <message numerus="yes">
        <source>Watching %1 · %2 of %n ping(s) unanswered</source>
        <translation>
            <numerusform>Siguiendo %1 · %2 de %n ping sin respuesta</numerusform>
            <numerusform>Siguiendo %1 · %2 de %n pings sin respuesta</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n ping(s) unanswered</source>
        <translation>
            <numerusform>%1 de %n ping sin respuesta</numerusform>
            <numerusform>%1 de %n pings sin respuesta</numerusform>
        </translation>
    </message>
    <message>
        <source>The time of the last scan of this site could not be read.</source>
        <translation>No se pudo leer la hora del último escaneo de este sitio.</translation>
    </message>
    <message>
        <source>unknown time</source>
        <translation>hora desconocida</translation>
    </message>
    <message>
        <source>This action failed.</source>
        <translation>No se pudo realizar esta acción.</translation>
    </message>
    <message>
        <source>This action failed: %1</source>
        <translation>No se pudo realizar esta acción: %1</translation>
    </message>
</context>
</TS>
