#pragma once

#include "rdpclient.h"

typedef struct rdp_settings rdpSettings;

// Turns the redirection flags into FreeRDP device channels. What each flag
// shares on Linux:
//  - drives: the user's home folder, as drive "home";
//  - printers: every CUPS printer, the default one marked;
//  - ports: the serial devices that exist and the user may open
//    (/dev/ttyS0-3, /dev/ttyUSB0-3, /dev/ttyACM0-3) as COM1, COM2, ...;
//  - smart cards: every PC/SC reader (through pcscd).
// Throws RdpError when FreeRDP refuses a setting.
void ApplyRedirection(rdpSettings* settings, const RdpSettings& s);

// The serial devices the ports flag would share, in COM order.
QStringList LocalSerialPorts();
