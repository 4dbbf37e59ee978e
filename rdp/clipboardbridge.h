#pragma once

#include "channeldata.h"

#include <QByteArray>
#include <QImage>
#include <QObject>

class QTimer;

#include <functional>

class QMimeData;

// The window's clipboard for one connected session. Local changes are
// announced to the server as kinds (text, image; nothing for content a
// password manager marks secret) and their data given only when the server
// asks while the user works in this session, only in kinds announced to it,
// from one sealed copy per local change that every session shares. What the
// server copies is fetched one kind at a time when it announces it, within
// the window's size caps (channeldata.h), at most one change per
// kMinRemoteGapMs (longer after one that was slow to convert), then put on
// the local clipboard. Exists
// only while its session is connected: a tab that is not connected moves
// nothing.
class ClipboardBridge : public QObject {
    Q_OBJECT
public:
    // The way to the session (the host's clipboard channel).
    struct Link {
        std::function<void(clip::Kinds)> offer;
        // False (nothing sent) while a request is in flight.
        std::function<bool(clip::Kind)> request;
        // The content as a sealed memfd of size bytes (-1, 0: nothing).
        std::function<void(clip::Kind, int fd, uint32_t size)> answer;
        // Whether the user works in this session now (it has the keyboard).
        std::function<bool()> active;
    };
    ClipboardBridge(Link link, QObject* parent);
    ~ClipboardBridge() override;

    // From the session.
    void remoteOffers(clip::Kinds kinds);
    void remoteData(clip::Kind kind, const QByteArray& data);
    void localRequested(clip::Kind kind);

    static constexpr int kMinRemoteGapMs = 500;

private:
    void localChanged();
    void fetchNext();

    Link link_;
    clip::Kinds offered_ = 0;  // kinds announced to this server
    clip::Kinds awaiting_ = 0; // kinds of the server's offer still to fetch
    clip::Kind inFlight_ = clip::Kind(0);
    bool stale_ = false; // the request in flight belongs to a replaced offer
    QMimeData* incoming_ = nullptr;
    QTimer* gap_ = nullptr;
};

// Packed images (channeldata.h) to and from QImage.
QByteArray PackImage(const QImage& img);
QImage UnpackImage(const QByteArray& packed);
