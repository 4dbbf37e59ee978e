#pragma once

#include <QString>
#include <functional>

class QWidget;
class RdpClient;

// A server certificate that is not yet trusted, as the prompt shows it.
struct RdpCertificateInfo {
    QString host;
    quint16 port = 0;
    QString commonName;
    QString subject;
    QString issuer;
    QString fingerprint;
    bool changed = false; // a different certificate was trusted before:
    QString oldSubject;   // these describe that one
    QString oldIssuer;
    QString oldFingerprint;
};

enum class RdpCertificateAnswer { Reject, AcceptOnce, AcceptAlways };

// Asks the user about a certificate without blocking: shows something and
// calls answer once. Returns the prompt window (may be null) so the client can
// close it when the session ends first; answer must then never be called.
// Runs on the UI thread; the client is the prompt's natural parent.
using RdpCertificatePrompt = std::function<QWidget*(
    RdpClient* client, const RdpCertificateInfo& info,
    std::function<void(RdpCertificateAnswer)> answer)>;

// Installs the prompt every client uses; empty restores the built-in one.
void SetRdpCertificatePrompt(RdpCertificatePrompt prompt);
const RdpCertificatePrompt& CurrentRdpCertificatePrompt();
