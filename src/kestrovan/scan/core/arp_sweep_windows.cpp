// Windows: the same engine (arp_sweep::run) over Npcap's libpcap interface. The
// device is the Npcap adapter whose IPv4 address GetBestInterfaceEx picks for the
// subnet's first host, its MAC from GetAdaptersAddresses; the capture and send
// path is PcapLink of arp_sweep_linux.cpp with the "\\Device\\NPF_{GUID}" name.
// Not built on this platform.
