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
    <message>
        <source>Before you start</source>
        <translation>Avant de commencer</translation>
    </message>
    <message>
        <source>Kestrovan runs entirely on your machine. What&apos;s on the networks you scan — IP addresses, device names, everything — never leaves it. A few optional settings help us keep Kestrovan working and improve it. You&apos;re in control of all of them, and nothing is ever tied to you.</source>
        <translation>Kestrovan fonctionne entièrement sur votre machine. Ce qui se trouve sur les réseaux que vous analysez — adresses IP, noms d’appareils, tout — n’en sort jamais. Quelques réglages facultatifs nous aident à maintenir Kestrovan en état de marche et à l’améliorer. Vous les contrôlez tous, et rien n’est jamais lié à vous.</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Rechercher les mises à jour</translation>
    </message>
    <message>
        <source>Send anonymous crash reports</source>
        <translation>Envoyer des rapports de plantage anonymes</translation>
    </message>
    <message>
        <source>Checks for updates and sends anonymous crash reports to Kestrovan&apos;s servers. Updates send only your app version and OS — no identifier — and just show a notice with a link; nothing installs on its own. Crash reports use a new random code each time, with file paths and anything identifying removed. Both can be turned off here or any time in Settings.</source>
        <translation>Recherche les mises à jour et envoie des rapports de plantage anonymes aux serveurs de Kestrovan. Les mises à jour n’envoient que la version de l’application et le système d’exploitation — aucun identifiant — et affichent seulement un avis avec un lien ; rien ne s’installe tout seul. Les rapports de plantage utilisent à chaque fois un nouveau code aléatoire, sans chemins de fichiers ni rien d’identifiant. Les deux peuvent être désactivés ici ou à tout moment dans les Paramètres.</translation>
    </message>
    <message>
        <source>Share anonymous usage statistics</source>
        <translation>Partager des statistiques d’utilisation anonymes</translation>
    </message>
    <message>
        <source>How often features are used — how many scans, exports, and so on — never what&apos;s in them. Off unless you turn it on. Uses a random install code you can reset any time.</source>
        <translation>La fréquence d’utilisation des fonctions — combien d’analyses, d’exportations, etc. — jamais leur contenu. Désactivé sauf si vous l’activez. Utilise un code d’installation aléatoire que vous pouvez réinitialiser à tout moment.</translation>
    </message>
    <message>
        <source>See exactly what&apos;s sent</source>
        <translation>Voir exactement ce qui est envoyé</translation>
    </message>
    <message>
        <source>Anything sent is kept for 6 months, then deleted automatically.</source>
        <translation>Tout ce qui est envoyé est conservé 6 mois, puis supprimé automatiquement.</translation>
    </message>
    <message>
        <source>Turn any of these off and Kestrovan works exactly the same — no feature depends on them, and you won&apos;t be asked again.</source>
        <translation>Désactivez n’importe lequel de ces réglages et Kestrovan fonctionne exactement de la même façon — aucune fonction n’en dépend, et la question ne vous sera plus posée.</translation>
    </message>
    <message>
        <source>Start scanning</source>
        <translation>Commencer l’analyse</translation>
    </message>
    <message>
        <source>Data &amp; privacy</source>
        <translation>Données et confidentialité</translation>
    </message>
    <message>
        <source>Reset install code</source>
        <translation>Réinitialiser le code d’installation</translation>
    </message>
    <message>
        <source>Update check — what the app sends:</source>
        <translation>Recherche de mises à jour — ce que l’application envoie :</translation>
    </message>
    <message>
        <source>Update check — what it receives (read-only; nothing installs on its own):</source>
        <translation>Recherche de mises à jour — ce qu’elle reçoit (lecture seule ; rien ne s’installe tout seul) :</translation>
    </message>
    <message>
        <source>Crash report — what the app sends:</source>
        <translation>Rapport de plantage — ce que l’application envoie :</translation>
    </message>
    <message>
        <source>Usage statistics — what the app sends:</source>
        <translation>Statistiques d’utilisation — ce que l’application envoie :</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>En ligne</translation>
    </message>
    <message>
        <source>Slow</source>
        <translation>Lent</translation>
    </message>
    <message>
        <source>Conflict</source>
        <translation>Conflit</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Hors ligne</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>Adresse IP</translation>
    </message>
    <message>
        <source>MAC address</source>
        <translation>Adresse MAC</translation>
    </message>
    <message>
        <source>Vendor</source>
        <translation>Fabricant</translation>
    </message>
    <message>
        <source>Hostname</source>
        <translation>Nom d’hôte</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>Latence</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Ports</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Étiquette</translation>
    </message>
    <message>
        <source>IP conflict</source>
        <translation>Conflit d’IP</translation>
    </message>
    <message>
        <source>click to label…</source>
        <translation>cliquer pour étiqueter…</translation>
    </message>
    <message>
        <source>Couldn&apos;t open %1</source>
        <translation>Impossible d’ouvrir %1</translation>
    </message>
    <message>
        <source>Local · no account needed</source>
        <translation>Local · aucun compte requis</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>%1 ↗</source>
        <translation>%1 ↗</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Kestrovan %1 is available.</source>
        <translation>Kestrovan %1 est disponible.</translation>
    </message>
    <message>
        <source>Update available</source>
        <translation>Mise à jour disponible</translation>
    </message>
    <message>
        <source>Nothing installs on its own — this opens the download page in your browser.</source>
        <translation>Rien ne s’installe tout seul — ceci ouvre la page de téléchargement dans votre navigateur.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Pas maintenant</translation>
    </message>
    <message>
        <source>Get the update</source>
        <translation>Obtenir la mise à jour</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Language, scanning, updates and local data.</source>
        <translation>Langue, analyse, mises à jour et données locales.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>Restart Kestrovan to apply the new language.</source>
        <translation>Redémarrez Kestrovan pour appliquer la nouvelle langue.</translation>
    </message>
    <message>
        <source>Scan options</source>
        <translation>Options d’analyse</translation>
    </message>
    <message>
        <source>Subnet range</source>
        <translation>Plage du sous-réseau</translation>
    </message>
    <message>
        <source>Timeout per device (ms)</source>
        <translation>Délai par appareil (ms)</translation>
    </message>
    <message>
        <source>Quick port check</source>
        <translation>Vérification rapide des ports</translation>
    </message>
    <message>
        <source>Probe common ports (HTTP, RTSP, SSH…) during the scan</source>
        <translation>Sonder les ports courants (HTTP, RTSP, SSH…) pendant l’analyse</translation>
    </message>
    <message>
        <source>Startup &amp; updates</source>
        <translation>Démarrage et mises à jour</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Données</translation>
    </message>
    <message>
        <source>Local database</source>
        <translation>Base de données locale</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>Ouvrir le dossier</translation>
    </message>
    <message>
        <source>Clear data</source>
        <translation>Effacer les données</translation>
    </message>
    <message>
        <source>Your scans, labels and sites stay on this PC — nothing about the networks you scan is ever sent.</source>
        <translation>Vos analyses, étiquettes et sites restent sur ce PC — rien sur les réseaux que vous analysez n’est jamais envoyé.</translation>
    </message>
    <message>
        <source>Clear all local data?</source>
        <translation>Effacer toutes les données locales ?</translation>
    </message>
    <message>
        <source>This permanently deletes your device labels, sites, and saved scan counts, then starts fresh with one default site. Your settings are kept. This can&apos;t be undone.</source>
        <translation>Cette action supprime définitivement vos étiquettes d’appareils, vos sites et les décomptes d’analyses enregistrés, puis repart avec un site par défaut. Vos paramètres sont conservés. Action irréversible.</translation>
    </message>
    <message>
        <source>Check %1 for a newer version — app version and OS only, no identifier.</source>
        <translation>Consulter %1 pour une version plus récente — version de l’app et système uniquement, sans identifiant.</translation>
    </message>
    <message>
        <source>Send an anonymous, scrubbed report if Kestrovan crashes — a new random code each time.</source>
        <translation>Envoyer un rapport anonyme et nettoyé si Kestrovan plante — un nouveau code aléatoire à chaque fois.</translation>
    </message>
    <message>
        <source>Anonymous feature counts — how many scans and exports, never what&apos;s in them.</source>
        <translation>Décomptes anonymes des fonctions — combien d’analyses et d’exports, jamais leur contenu.</translation>
    </message>
    <message>
        <source>New install code generated.</source>
        <translation>Nouveau code d’installation généré.</translation>
    </message>
    <message>
        <source>Usage statistics are off — no install code yet.</source>
        <translation>Les statistiques d’utilisation sont désactivées — pas encore de code d’installation.</translation>
    </message>
    <message>
        <source>Couldn&apos;t reset the install code.</source>
        <translation>Impossible de réinitialiser le code d’installation.</translation>
    </message>
    <message>
        <source>Couldn&apos;t save this setting.</source>
        <translation>Impossible d’enregistrer ce paramètre.</translation>
    </message>
    <message>
        <source>Couldn&apos;t clear local data.</source>
        <translation>Impossible d’effacer les données locales.</translation>
    </message>
    <message>
        <source>Copied — %1</source>
        <translation>Copié — %1</translation>
    </message>
    <message>
        <source>This network</source>
        <translation>Ce réseau</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Adapter</source>
        <translation>Carte réseau</translation>
    </message>
    <message>
        <source>Your IP</source>
        <translation>Votre IP</translation>
    </message>
    <message>
        <source>Subnet</source>
        <translation>Sous-réseau</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Passerelle</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Ping watch</source>
        <translation>Suivi du ping</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Démarrer</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>min %1 · avg %2 · max %3</source>
        <translation>min %1 · moy %2 · max %3</translation>
    </message>
    <message>
        <source>Enter an IP and press Start to watch latency over time</source>
        <translation>Saisissez une IP et appuyez sur Démarrer pour suivre la latence dans le temps</translation>
    </message>
    <message>
        <source>Enter a valid IPv4 address to watch</source>
        <translation>Saisissez une adresse IPv4 valide à suivre</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unreachable</source>
        <translation>Injoignable</translation>
    </message>
    <message>
        <source>Reachability</source>
        <translation>Joignabilité</translation>
    </message>
    <message>
        <source>Internet</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>All good — this network is healthy.</source>
        <translation>Tout va bien — ce réseau est en bonne santé.</translation>
    </message>
    <message>
        <source>Run check</source>
        <translation>Vérifier</translation>
    </message>
    <message>
        <source>Infrastructure</source>
        <translation>Infrastructure</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Caméras</translation>
    </message>
    <message>
        <source>Automation</source>
        <translation>Automatisation</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Autres</translation>
    </message>
    <message>
        <source>No matching devices</source>
        <translation>Aucun appareil correspondant</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <source>Sites</source>
        <translation>Sites</translation>
    </message>
    <message>
        <source>Toolkit</source>
        <translation>Outils</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Manage Sites</source>
        <translation>Gérer les sites</translation>
    </message>
    <message>
        <source>Labels are saved per device (MAC-matched) and grouped by site.</source>
        <translation>Les étiquettes sont enregistrées par appareil (selon l’adresse MAC) et regroupées par site.</translation>
    </message>
    <message>
        <source>+ New site</source>
        <translation>+ Nouveau site</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Actuel</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Renommer</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Last scan</source>
        <translation>Dernière analyse</translation>
    </message>
    <message>
        <source>Never scanned</source>
        <translation>Jamais analysé</translation>
    </message>
    <message>
        <source>No sites yet — create one with “+ New site”.</source>
        <translation>Aucun site pour l’instant — créez-en un avec « + Nouveau site ».</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation>Supprimer « %1 » ?</translation>
    </message>
    <message>
        <source>This removes the site and its saved scan count. Device labels are saved per device and are kept.</source>
        <translation>Cela supprime le site et son décompte d’analyse enregistré. Les étiquettes sont enregistrées par appareil et sont conservées.</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Accepter</translation>
    </message>
    <message>
        <source>Authorization to scan</source>
        <translation>Autorisation d&apos;analyse</translation>
    </message>
    <message>
        <source>Kestrovan scans only networks you own or are authorized to scan. Discovery uses ARP, ICMP (ping), TCP connection probes, and LAN-only multicast/broadcast methods (NetBIOS, mDNS, LLMNR) to find and name devices — all on your local network, with nothing sent off your device. By continuing, you confirm you have permission to scan this network.</source>
        <translation>Kestrovan n&apos;analyse que les réseaux qui vous appartiennent ou que vous êtes autorisé à analyser. La découverte utilise ARP, ICMP (ping), des sondes de connexion TCP et des méthodes de multidiffusion/diffusion limitées au réseau local (NetBIOS, mDNS, LLMNR) pour trouver et nommer les appareils — le tout sur votre réseau local, sans rien envoyer hors de votre appareil. En continuant, vous confirmez avoir l&apos;autorisation d&apos;analyser ce réseau.</translation>
    </message>
    <message>
        <source>Launch Kestrovan at Windows startup</source>
        <translation>Lancer Kestrovan au démarrage de Windows</translation>
    </message>
    <message>
        <source>Kestrovan Free · %1</source>
        <translation>Kestrovan Free · %1</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Vérification…</translation>
    </message>
    <message>
        <source>You are up to date.</source>
        <translation>Vous êtes à jour.</translation>
    </message>
    <message>
        <source>Couldn&apos;t check for updates.</source>
        <translation>Impossible de rechercher des mises à jour.</translation>
    </message>
    <message>
        <source>Update checks are off. Turn them on in Data &amp; privacy to check.</source>
        <translation>La recherche de mises à jour est désactivée. Activez-la dans Données et confidentialité pour vérifier.</translation>
    </message>
    <message>
        <source>Adapter / subnet</source>
        <translation>Carte réseau / sous-réseau</translation>
    </message>
    <message>
        <source>Ping sweep (always on)</source>
        <translation>Balayage ping (toujours actif)</translation>
    </message>
    <message>
        <source>is coming.</source>
        <translation>arrive bientôt.</translation>
    </message>
    <message>
        <source>Notify me</source>
        <translation>Me prévenir</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Voir</translation>
    </message>
    <message>
        <source>Show all</source>
        <translation>Tout afficher</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>Exporter en CSV</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>Fichiers CSV (*.csv)</translation>
    </message>
    <message>
        <source>Export failed — %1</source>
        <translation>Échec de l’export — %1</translation>
    </message>
    <message>
        <source>Subnet calculator</source>
        <translation>Calculateur de sous-réseau</translation>
    </message>
    <message>
        <source>Is this IP taken?</source>
        <translation>Cette IP est-elle prise ?</translation>
    </message>
    <message>
        <source>Field Toolkit</source>
        <translation>Boîte à outils terrain</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Appareil</translation>
    </message>
    <message>
        <source>Previous device</source>
        <translation>Appareil précédent</translation>
    </message>
    <message>
        <source>Next device</source>
        <translation>Appareil suivant</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Needs a MAC address to label</source>
        <translation>Une adresse MAC est nécessaire pour étiqueter</translation>
    </message>
    <message>
        <source>Suggested:</source>
        <translation>Suggestion :</translation>
    </message>
    <message>
        <source>Label saved</source>
        <translation>Étiquette enregistrée</translation>
    </message>
    <message>
        <source>OS hint</source>
        <translation>Indice de SE</translation>
    </message>
    <message>
        <source>Open ports</source>
        <translation>Ports ouverts</translation>
    </message>
    <message>
        <source>Protocols</source>
        <translation>Protocoles</translation>
    </message>
    <message>
        <source>No devices yet</source>
        <translation>Aucun appareil pour l’instant</translation>
    </message>
    <message>
        <source>Connect to the site network and press Scan Site — every device shows up here with a smart label.</source>
        <translation>Connectez-vous au réseau du site et appuyez sur Analyser le site — chaque appareil apparaît ici avec une étiquette intelligente.</translation>
    </message>
    <message>
        <source>Scanning…</source>
        <translation>Analyse en cours…</translation>
    </message>
    <message>
        <source>Looking for devices on the network…</source>
        <translation>Recherche d’appareils sur le réseau…</translation>
    </message>
    <message>
        <source>No network detected</source>
        <translation>Aucun réseau détecté</translation>
    </message>
    <message>
        <source>No active adapter found. Check the Ethernet cable or Wi-Fi connection, then try again.</source>
        <translation>Aucune carte réseau active trouvée. Vérifiez le câble Ethernet ou la connexion Wi-Fi, puis réessayez.</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Select a network adapter</source>
        <translation>Sélectionnez une carte réseau</translation>
    </message>
    <message>
        <source>Npcap not detected — scanned with the ping fallback. Install Npcap (https://npcap.com) for faster, more complete ARP-based discovery.</source>
        <translation>Npcap non détecté — analyse effectuée avec le repli ping. Installez Npcap (https://npcap.com) pour une découverte ARP plus rapide et plus complète.</translation>
    </message>
    <message>
        <source>Scan Site</source>
        <translation>Analyser le site</translation>
    </message>
    <message>
        <source>In use</source>
        <translation>Utilisée</translation>
    </message>
    <message>
        <source>In use by: %1</source>
        <translation>Utilisée par : %1</translation>
    </message>
    <message>
        <source>No response — appears free.</source>
        <translation>Aucune réponse — semble libre.</translation>
    </message>
    <message>
        <source>Scan this subnet to confirm it&apos;s free</source>
        <translation>Analysez ce sous-réseau pour confirmer qu&apos;elle est libre</translation>
    </message>
    <message>
        <source>Network address — not assignable</source>
        <translation>Adresse de réseau — non attribuable</translation>
    </message>
    <message>
        <source>Broadcast address — not assignable</source>
        <translation>Adresse de diffusion — non attribuable</translation>
    </message>
    <message>
        <source>Enter a valid IPv4 address.</source>
        <translation>Saisissez une adresse IPv4 valide.</translation>
    </message>
    <message>
        <source>Checks ARP + ping before you assign a static IP to a new device.</source>
        <translation>Vérifie ARP + ping avant d&apos;attribuer une IP statique à un nouvel appareil.</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Vérifier</translation>
    </message>
    <message>
        <source>Click to copy</source>
        <translation>Cliquez pour copier</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Masque</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Réseau</translation>
    </message>
    <message>
        <source>Usable hosts</source>
        <translation>Hôtes utilisables</translation>
    </message>
    <message>
        <source>Next free IPs</source>
        <translation>Prochaines IP libres</translation>
    </message>
    <message>
        <source>Scan this subnet to find free IPs</source>
        <translation>Analysez ce sous-réseau pour trouver des IP libres</translation>
    </message>
    <message>
        <source>narrow to /20 or smaller</source>
        <translation>réduisez à /20 ou moins</translation>
    </message>
    <message>
        <source>none free in this range</source>
        <translation>aucune libre dans cette plage</translation>
    </message>
    <message>
        <source>Quick checks for when you are standing at the rack — no full scan required.</source>
        <translation>Des vérifications rapides quand vous êtes devant la baie — sans analyse complète.</translation>
    </message>
    <message>
        <source>Search IP, MAC, vendor, label…</source>
        <translation>Rechercher IP, MAC, fabricant, étiquette…</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Grouper</translation>
    </message>
    <message>
        <source>Last scan: %1</source>
        <translation>Dernière analyse : %1</translation>
    </message>
    <message>
        <source>Scan completed in %1 s · %2</source>
        <translation>Analyse terminée en %1 s · %2</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Détails</translation>
    </message>
    <message>
        <source>Copy IP</source>
        <translation>Copier l’IP</translation>
    </message>
    <message>
        <source>Copy MAC</source>
        <translation>Copier la MAC</translation>
    </message>
    <message>
        <source>this visit</source>
        <translation>cette visite</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>Wake-on-LAN</source>
        <translation>Wake-on-LAN</translation>
    </message>
    <message>
        <source>Open in browser</source>
        <translation>Ouvrir dans le navigateur</translation>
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
        <translation>Paquet magique envoyé → %1</translation>
    </message>
    <message>
        <source>Wake-on-LAN failed</source>
        <translation>Échec du Wake-on-LAN</translation>
    </message>
    <message>
        <source>Couldn&apos;t open the browser</source>
        <translation>Impossible d&apos;ouvrir le navigateur</translation>
    </message>
    <message>
        <source>No %1 client found — install one to connect.</source>
        <translation>Aucun client %1 trouvé — installez-en un pour vous connecter.</translation>
    </message>
    <message>
        <source>Last scan · %1 · %2 — not live. Run a scan to refresh.</source>
        <translation>Dernière analyse · %1 · %2 — pas en direct. Lancez une analyse pour actualiser.</translation>
    </message>
    <message>
        <source>Not sent: no network of this computer holds %1.</source>
        <translation>Non envoyé : aucun réseau de cet ordinateur ne contient %1.</translation>
    </message>
    <message>
        <source>No terminal found to run %1 in — install one or set TERMINAL.</source>
        <translation>Aucun terminal trouvé pour lancer %1 — installez-en un ou définissez TERMINAL.</translation>
    </message>
    <message>
        <source>Couldn&apos;t start %1.</source>
        <translation>Impossible de démarrer %1.</translation>
    </message>
    <message>
        <source>Not a valid IP address: %1</source>
        <translation>Adresse IP non valide : %1</translation>
    </message>
    <message>
        <source>Launch Kestrovan when you log in</source>
        <translation>Lancer Kestrovan à l&apos;ouverture de session</translation>
    </message>
    <message>
        <source>Stop the scan before clearing local data.</source>
        <translation>Arrêtez l&apos;analyse avant d&apos;effacer les données locales.</translation>
    </message>
    <message>
        <source>This label could not be saved: %1</source>
        <translation>Impossible d’enregistrer ce libellé : %1</translation>
    </message>
    <message>
        <source>Some settings could not be read; the defaults are used.</source>
        <translation>Certains réglages n’ont pas pu être lus ; les valeurs par défaut sont utilisées.</translation>
    </message>
    <message>
        <source>The current site could not be read; no site is selected.</source>
        <translation>Le site actuel n’a pas pu être lu ; aucun site n’est sélectionné.</translation>
    </message>
    <message>
        <source>The sites could not be read.</source>
        <translation>Les sites n’ont pas pu être lus.</translation>
    </message>
    <message>
        <source>The last scan of this site could not be read.</source>
        <translation>Le dernier scan de ce site n’a pas pu être lu.</translation>
    </message>
    <message>
        <source>Some devices of the last scan of this site could not be read.</source>
        <translation>Certains appareils du dernier scan de ce site n’ont pas pu être lus.</translation>
    </message>
    <message>
        <source>The device labels could not be read.</source>
        <translation>Les libellés des appareils n’ont pas pu être lus.</translation>
    </message>
    <message>
        <source>its site was deleted while it ran.</source>
        <translation>son site a été supprimé pendant son exécution.</translation>
    </message>
    <message>
        <source>This scan could not be saved: %1</source>
        <translation>Impossible d’enregistrer ce scan : %1</translation>
    </message>
    <message>
        <source>Scan stopped after %1 s · %2</source>
        <translation>Analyse arrêtée après %1 s · %2</translation>
    </message>
    <message>
        <source>Waiting for a reply</source>
        <translation>En attente d’une réponse</translation>
    </message>
    <message>
        <source>Watching %1</source>
        <translation>Suivi de %1</translation>
    </message>
    <message numerus="yes">
        <source>Watching %1 · %2 of %n ping(s) unanswered</source>
        <translation>
            <numerusform>Suivi de %1 · %2 sur %n ping sans réponse</numerusform>
            <numerusform>Suivi de %1 · %2 sur %n pings sans réponse</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n ping(s) unanswered</source>
        <translation>
            <numerusform>%1 sur %n ping sans réponse</numerusform>
            <numerusform>%1 sur %n pings sans réponse</numerusform>
        </translation>
    </message>
    <message>
        <source>The time of the last scan of this site could not be read.</source>
        <translation>L’heure de la dernière analyse de ce site n’a pas pu être lue.</translation>
    </message>
    <message>
        <source>unknown time</source>
        <translation>heure inconnue</translation>
    </message>
    <message>
        <source>This action failed.</source>
        <translation>Impossible d’effectuer cette action.</translation>
    </message>
    <message>
        <source>This action failed: %1</source>
        <translation>Impossible d’effectuer cette action : %1</translation>
    </message>
</context>
</TS>
