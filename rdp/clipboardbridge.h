#pragma once

#include "channeldata.h"

#include <QByteArray>
#include <QImage>
#include <QObject>

class QTimer;

#include <functional>
#include <map>
#include <memory>

class QMimeData;
class QThread;
struct LocalFiles;

// The window's clipboard for one connected session. Local changes are
// announced to the server as kinds (text, image; nothing for content a
// password manager marks secret) and their data given only when the server
// asks while the user works in this session, only in kinds announced to it,
// from one sealed copy per local change that every session shares. What the
// server copies is fetched one kind at a time when it announces it, within
// the window's size caps (channeldata.h), at most one change per
// kMinRemoteGapMs (longer after one that was slow to convert), then put on
// the local clipboard. Local files (a file manager's copy) are offered as a
// list: each opened once (no symlink followed, folders walked), only names,
// sizes and times go to the host, and the server's ranges are read off the
// GUI thread from those descriptors, within the list's sizes. Exists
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
        // A file range as a sealed memfd of size bytes (-1: refused).
        std::function<void(int fd, uint32_t size)> fileBytes;
    };
    ClipboardBridge(Link link, QObject* parent);
    ~ClipboardBridge() override;

    // From the session.
    void remoteOffers(clip::Kinds kinds);
    void remoteData(clip::Kind kind, const QByteArray& data);
    void localRequested(clip::Kind kind);
    // The server reads a range of a local file it was given (one at a
    // time), and locks or unlocks a list so it outlives a local change.
    void fileRead(quint32 generation, quint32 index, quint64 offset, quint32 length);
    void fileLocked(quint32 generation, bool on);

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
    // The local file lists given to this server, by generation, with the
    // server's locks on each: only these can be read.
    struct Given {
        std::shared_ptr<const LocalFiles> files;
        int locks = 0;
    };
    std::map<quint32, Given> given_;
    QThread* reader_ = nullptr; // reads file ranges off the GUI thread
    QObject* readerContext_ = nullptr;
};

// Packed images (channeldata.h) to and from QImage.
QByteArray PackImage(const QImage& img);
QImage UnpackImage(const QByteArray& packed);
