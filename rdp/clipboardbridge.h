#pragma once

#include "channeldata.h"

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <functional>

class QMimeData;

// The window's clipboard for one connected session. Local changes are
// announced to the server as kinds (text, image) and their data handed over
// only when the server asks; what the server copies is fetched when it
// announces it, then put on the local clipboard. Exists only while its
// session is connected: a tab that is not connected moves nothing.
class ClipboardBridge : public QObject {
    Q_OBJECT
public:
    // The way to the session (the host's clipboard channel).
    struct Link {
        std::function<void(clip::Kinds)> offer;
        std::function<void(clip::Kind)> request;
        std::function<void(clip::Kind, const QByteArray&)> answer;
    };
    ClipboardBridge(Link link, QObject* parent);
    ~ClipboardBridge() override;

    // From the session.
    void remoteOffers(clip::Kinds kinds);
    void remoteData(clip::Kind kind, const QByteArray& data);
    void localRequested(clip::Kind kind);

private:
    void localChanged();
    clip::Kinds localKinds() const;

    Link link_;
    clip::Kinds awaiting_ = 0; // kinds asked of the server, not yet answered
    QMimeData* incoming_ = nullptr;
};

// Packed images (channeldata.h) to and from QImage.
QByteArray PackImage(const QImage& img);
QImage UnpackImage(const QByteArray& packed);
