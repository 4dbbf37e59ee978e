#pragma once

#include "channeldata.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include <freerdp/client/cliprdr.h>
#include <freerdp/freerdp.h>

// What the clipboard channel tells the window's clipboard. Called on the
// session thread.
class ClipboardSink {
public:
    virtual ~ClipboardSink() = default;
    // The server's clipboard changed; its content moves only on request.
    virtual void remoteOffers(clip::Kinds kinds) = 0;
    // The answer to requestRemote(); empty when the server had nothing.
    virtual void remoteData(clip::Kind kind, const std::string& data) = 0;
    // The server pastes what we offered: answerLocal() must follow.
    virtual void localRequested(clip::Kind kind) = 0;
};

// The client end of FreeRDP's clipboard channel (cliprdr): Unicode text and
// images both ways with delayed rendering. Formats are announced when a
// clipboard changes, data moves only when the other side asks, and every
// request the server makes gets an answer, data or failure: a server left
// waiting stalls its clipboard (and breaks some servers' sessions). Images
// go out as CF_DIB and come in as CF_DIB, CF_DIBV5 or PNG. The channel calls
// in on its own thread, the window's requests come on the session thread:
// one lock covers both. Sink calls are made under it and must not call back.
class Clipboard {
public:
    explicit Clipboard(ClipboardSink& sink) : sink_(sink) {}
    ~Clipboard();

    // Hooks the clipboard channel of a context when FreeRDP connects it
    // (subscribe in PreConnect); unhook() before the context goes. This
    // object must outlive the context.
    void hook(rdpContext* context);
    void unhook();

    // From the window: what its clipboard holds now (announced at once when
    // the channel is up, else when it comes up).
    void offerLocal(clip::Kinds kinds);
    void requestRemote(clip::Kind kind);
    void answerLocal(clip::Kind kind, const std::string& data);

    // Channel callbacks (public for the C trampolines); cc is the caller.
    void attach(CliprdrClientContext* cc);
    UINT onMonitorReady(CliprdrClientContext* cc);
    UINT onServerFormatList(CliprdrClientContext* cc, const CLIPRDR_FORMAT_LIST* list);
    UINT onServerDataRequest(CliprdrClientContext* cc, const CLIPRDR_FORMAT_DATA_REQUEST* req);
    UINT onServerDataResponse(CliprdrClientContext* cc, const CLIPRDR_FORMAT_DATA_RESPONSE* resp);

private:
    void detach();
    UINT sendFormatList();
    UINT sendResponse(const std::string& data);

    ClipboardSink& sink_;
    std::recursive_mutex lock_;
    CliprdrClientContext* cc_ = nullptr;
    bool ready_ = false;
    clip::Kinds local_ = 0;
    UINT32 serverText_ = 0; // the server's format for each kind, 0 = none
    UINT32 serverImage_ = 0;
    std::deque<std::pair<clip::Kind, UINT32>> asked_; // our requests, in order
    std::deque<UINT32> toAnswer_;                     // the server's requests, in order
};

// Format conversions (public for tests). Empty results mean "not readable".
namespace clip {
std::string TextFromUtf16(const std::string& utf16le); // UTF-8, '\n' line ends
std::string TextToUtf16(const std::string& utf8);      // CRLF line ends, NUL ended
std::string ImageFromDib(const std::string& dib);      // packed ARGB32
std::string ImageToDib(const std::string& packed);
std::string ImageFromPng(const std::string& png);
} // namespace clip
