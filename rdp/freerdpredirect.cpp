/*
 * Turns a session's redirection flags into FreeRDP device channels and the matching boolean
 * settings. Each shared resource is added as a device channel from an argv-style parameter list,
 * then the per-kind flags and the overall device flag are set from the same decisions, so flags
 * and channels agree. Any refusal from FreeRDP becomes an RdpError.
 */
#include "freerdpredirect.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <freerdp/client/cmdline.h>
#include <freerdp/settings.h>

#include <unistd.h>

namespace {

// params is taken by value, so the char pointers stay valid for the call; the first entry names
// the device kind.
void addDevice(rdpSettings* settings, QList<QByteArray> params)
{
    std::vector<char*> argv;
    for (QByteArray& p : params)
        argv.push_back(p.data());
    if (!freerdp_client_add_device_channel(settings, argv.size(), argv.data()))
        throw RdpError(QStringLiteral("Cannot redirect device %1")
                           .arg(QString::fromUtf8(params.first())));
}

void setBool(rdpSettings* settings, size_t id, bool on)
{
    if (!freerdp_settings_set_bool(settings, id, on ? TRUE : FALSE))
        throw RdpError(QStringLiteral("Cannot set redirection option %1").arg(id));
}

} // namespace

QStringList LocalSerialPorts()
{
    QStringList found;
    // Indices 0-3 of each family, in this order; a missing device, or one the user cannot both
    // read and write, is skipped silently.
    for (const char* base : {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"}) {
        for (int i = 0; i < 4; ++i) {
            const QByteArray path = QByteArray(base) + QByteArray::number(i);
            if (::access(path.constData(), R_OK | W_OK) == 0)
                found << QString::fromLatin1(path);
        }
    }
    return found;
}

void ApplyRedirection(rdpSettings* settings, const RdpSettings& s)
{
    const bool drives = s.RedirectDrives != 0;
    const bool printers = s.RedirectPrinters != 0;
    const bool smartCards = s.RedirectSmartCards != 0;
    const QStringList ports = s.RedirectPorts != 0 ? LocalSerialPorts() : QStringList();

    if (drives)
        addDevice(settings, {"drive", "home", QDir::homePath().toUtf8()});
    if (printers)
        addDevice(settings, {"printer"});
    if (smartCards)
        addDevice(settings, {"smartcard"});
    // COM numbers follow list position, not device index: if only /dev/ttyUSB1 is usable it
    // becomes COM1.
    for (int i = 0; i < ports.size(); ++i)
        addDevice(settings, {"serial", "COM" + QByteArray::number(i + 1), ports[i].toUtf8()});

    setBool(settings, FreeRDP_RedirectDrives, drives);
    setBool(settings, FreeRDP_RedirectPrinters, printers);
    setBool(settings, FreeRDP_RedirectSmartCards, smartCards);
    setBool(settings, FreeRDP_RedirectSerialPorts, !ports.isEmpty());
    // The device channel is only loaded when something is shared.
    setBool(settings, FreeRDP_DeviceRedirection, drives || printers || smartCards || !ports.isEmpty());
}
