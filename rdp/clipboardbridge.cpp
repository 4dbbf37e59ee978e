#include "clipboardbridge.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include "transport.h"

namespace {
// The clipboard content a bridge put there from its server, so that the
// change it causes is not announced back to that same server (the other
// sessions do get it).
QPointer<QMimeData> fromRemote;
const ClipboardBridge* fromRemoteOrigin = nullptr;

// One sealed copy of the local clipboard per kind and change, shared by
// every session's answers: a server that asks again and again costs no new
// memory and no new read of the clipboard.
class LocalCopy : public QObject {
public:
    static LocalCopy& get() {
        static QPointer<LocalCopy> one;
        if (!one) {
            QClipboard* cb = QGuiApplication::clipboard();
            one = new LocalCopy(cb); // goes with the clipboard
            connect(cb, &QClipboard::dataChanged, one, &LocalCopy::clear);
        }
        return *one;
    }
    // The kinds to announce: none for what a password manager marks secret.
    clip::Kinds kinds() {
        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        // Asked for only when listed: fetching data from another program waits on it.
        const QString hint = QStringLiteral("x-kde-passwordManagerHint");
        if (!m || (m->hasFormat(hint) && m->data(hint) == "secret"))
            return 0;
        return clip::Kinds((m->hasText() ? clip::Text : 0) | (m->hasImage() ? clip::Image : 0));
    }
    const std::pair<wire::Fd, uint32_t>& content(clip::Kind kind) {
        auto& c = kind == clip::Text ? text_ : image_;
        if (!(made_ & kind)) {
            made_ |= kind;
            QByteArray data;
            if (kinds() & kind) {
                QClipboard* cb = QGuiApplication::clipboard();
                data = kind == clip::Text ? cb->text().toUtf8() : PackImage(cb->image());
            }
            if (!data.isEmpty() && size_t(data.size()) <= clip::MaxBytes)
                c = {wire::MakeBlob(data.constData(), size_t(data.size())), uint32_t(data.size())};
            if (!c.first)
                c.second = 0;
        }
        return c;
    }

private:
    using QObject::QObject;
    void clear() {
        made_ = 0;
        text_ = {};
        image_ = {};
    }
    clip::Kinds made_ = 0;
    std::pair<wire::Fd, uint32_t> text_, image_;
};

} // namespace

QByteArray PackImage(const QImage& img) {
    if (img.isNull())
        return QByteArray();
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    QByteArray pixels(qsizetype(argb.width()) * argb.height() * 4, Qt::Uninitialized);
    for (int y = 0; y < argb.height(); ++y)
        memcpy(pixels.data() + qsizetype(y) * argb.width() * 4, argb.constScanLine(y),
               size_t(argb.width()) * 4);
    const std::string packed =
        clip::PackImage(uint32_t(argb.width()), uint32_t(argb.height()), pixels.constData());
    return QByteArray(packed.data(), qsizetype(packed.size()));
}

QImage UnpackImage(const QByteArray& packed) {
    const std::string bytes(packed.constData(), size_t(packed.size()));
    uint32_t w = 0, h = 0;
    if (!clip::ImageSize(bytes, &w, &h))
        return QImage();
    QImage img(int(w), int(h), QImage::Format_ARGB32);
    for (uint32_t y = 0; y < h; ++y)
        memcpy(img.scanLine(int(y)), packed.constData() + 8 + size_t(y) * w * 4, size_t(w) * 4);
    return img;
}

ClipboardBridge::ClipboardBridge(Link link, QObject* parent)
    : QObject(parent), link_(std::move(link)), gap_(new QTimer(this)) {
    LocalCopy::get(); // told of changes before any bridge
    gap_->setSingleShot(true);
    connect(gap_, &QTimer::timeout, this, &ClipboardBridge::fetchNext);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &ClipboardBridge::localChanged);
    // What the server offered while the user worked elsewhere is fetched
    // when the session has the keyboard again.
    connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, &ClipboardBridge::fetchNext);
    offered_ = LocalCopy::get().kinds();
    link_.offer(offered_); // what is there already can be pasted at once
}

ClipboardBridge::~ClipboardBridge() {
    delete incoming_;
    if (fromRemoteOrigin == this)
        fromRemoteOrigin = nullptr;
}

void ClipboardBridge::localChanged() {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    if (m && m == fromRemote && fromRemoteOrigin == this)
        return; // our own server's content coming back
    offered_ = LocalCopy::get().kinds();
    link_.offer(offered_);
}

void ClipboardBridge::localRequested(clip::Kind kind) {
    // Every request is answered, with nothing unless the user works here
    // and the kind was announced: a server in a hidden tab collects nothing.
    if (!(offered_ & kind) || !link_.active())
        return link_.answer(kind, -1, 0);
    const auto& c = LocalCopy::get().content(kind);
    link_.answer(kind, c.first.get(), c.second);
}

void ClipboardBridge::remoteOffers(clip::Kinds kinds) {
    delete incoming_;
    incoming_ = nullptr;
    stale_ = inFlight_ != 0;
    awaiting_ = kinds & (clip::Text | clip::Image);
    if (!awaiting_)
        return;
    incoming_ = new QMimeData;
    if (!gap_->isActive())
        fetchNext();
}

// One kind at a time: the next request goes when the answer is in. Only
// while the user works in this session: a server in a hidden tab does not
// replace the local clipboard.
void ClipboardBridge::fetchNext() {
    if (inFlight_ || gap_->isActive() || !awaiting_ || !link_.active())
        return;
    const clip::Kind kind = (awaiting_ & clip::Text) ? clip::Text : clip::Image;
    if (link_.request(kind))
        inFlight_ = kind;
}

void ClipboardBridge::remoteData(clip::Kind kind, const QByteArray& data) {
    QElapsedTimer took;
    took.start();
    if (kind != inFlight_)
        return;
    inFlight_ = clip::Kind(0);
    if (std::exchange(stale_, false) || !incoming_ || !(awaiting_ & kind))
        return fetchNext(); // an answer to an offer replaced since
    awaiting_ &= clip::Kinds(~kind);
    if (kind == clip::Text && !data.isEmpty())
        incoming_->setText(QString::fromUtf8(data));
    else if (kind == clip::Image)
        if (const QImage img = UnpackImage(data); !img.isNull())
            incoming_->setImageData(img);
    if (awaiting_)
        return fetchNext();
    QMimeData* m = incoming_;
    incoming_ = nullptr;
    if (m->formats().isEmpty()) {
        delete m;
        return;
    }
    fromRemote = m;
    fromRemoteOrigin = this;
    QGuiApplication::clipboard()->setMimeData(m); // the clipboard owns it now
    // A server cannot rewrite the clipboard at will, nor keep the window
    // busy converting what it sends: the pause grows with that work.
    gap_->start(int(qMax<qint64>(kMinRemoteGapMs, 4 * took.elapsed())));
}
