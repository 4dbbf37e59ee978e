#include "clipboardbridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace {
// The clipboard content a bridge put there from its server, so that the
// change it causes is not announced back to that same server (the other
// sessions do get it).
QPointer<QMimeData> fromRemote;
const ClipboardBridge* fromRemoteOrigin = nullptr;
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
    : QObject(parent), link_(std::move(link)) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &ClipboardBridge::localChanged);
    link_.offer(localKinds()); // what is there already can be pasted at once
}

ClipboardBridge::~ClipboardBridge() {
    delete incoming_;
    if (fromRemoteOrigin == this)
        fromRemoteOrigin = nullptr;
}

clip::Kinds ClipboardBridge::localKinds() const {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    if (!m)
        return 0;
    return clip::Kinds((m->hasText() ? clip::Text : 0) | (m->hasImage() ? clip::Image : 0));
}

void ClipboardBridge::localChanged() {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    if (m && m == fromRemote && fromRemoteOrigin == this)
        return; // our own server's content coming back
    link_.offer(localKinds());
}

void ClipboardBridge::localRequested(clip::Kind kind) {
    QClipboard* cb = QGuiApplication::clipboard();
    QByteArray data;
    if (kind == clip::Text)
        data = cb->text().toUtf8();
    else if (kind == clip::Image)
        data = PackImage(cb->image());
    link_.answer(kind, data); // empty: the server hears "nothing" at once
}

void ClipboardBridge::remoteOffers(clip::Kinds kinds) {
    delete incoming_;
    incoming_ = nullptr;
    awaiting_ = kinds & (clip::Text | clip::Image);
    if (!awaiting_)
        return;
    incoming_ = new QMimeData;
    if (awaiting_ & clip::Text)
        link_.request(clip::Text);
    if (awaiting_ & clip::Image)
        link_.request(clip::Image);
}

void ClipboardBridge::remoteData(clip::Kind kind, const QByteArray& data) {
    if (!incoming_ || !(awaiting_ & kind))
        return; // an answer to an offer that was replaced since
    awaiting_ &= clip::Kinds(~kind);
    if (kind == clip::Text && !data.isEmpty())
        incoming_->setText(QString::fromUtf8(data));
    else if (kind == clip::Image)
        if (const QImage img = UnpackImage(data); !img.isNull())
            incoming_->setImageData(img);
    if (awaiting_)
        return;
    QMimeData* m = incoming_;
    incoming_ = nullptr;
    if (m->formats().isEmpty()) {
        delete m;
        return;
    }
    fromRemote = m;
    fromRemoteOrigin = this;
    QGuiApplication::clipboard()->setMimeData(m); // the clipboard owns it now
}
