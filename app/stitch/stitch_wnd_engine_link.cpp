// The stitch page's link to the media engine: opening the pair, the replies and what follows
// them, start offsets, the preview seek, and the film strips' requests and thumbnails.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "app/render/hdr_que.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/pipe/reply_decoder.h"
#include "app/stitch/stitch_render.h"
#include "app/stitch/stitch_wnd.h"
#include "common/base/debug_log.h"
#include "common/base/text_util.h"
#include "common/ipc/cache_manager.h"
#include "common/ipc/queue_wait_end.h"
#include "platform/base/private_file.h"

namespace {

// Tests the text after the last dot without regard to case: "clip.MP4" passes, "clip.mp4.bak" and
// a name without a dot do not. The content is not looked at. The unsigned char parameter matters,
// because tolower is undefined for negative values, which UTF-8 bytes can be as plain char.
bool IsMp4(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "mp4";
}

// The destination must hold kPipePathChars characters. One is kept for the terminator, so a longer
// path is cut and the result still ends in zero.
void CopyPath(char16_t* destination, const std::string& path) {
    const std::u16string wide = Utf8ToWide(path);
    const size_t n = std::min(wide.size(), static_cast<size_t>(kPipePathChars - 1));
    std::copy_n(wide.data(), n, destination);
    destination[n] = 0;
}

// t of a strip drawn into `window`: 2 / (width / height).
float Units(const platform::ui::Window& window) {
    // A window 800 wide and 100 high gives 2 / 8 = 0.25. Without a window or a height the result
    // is 0, which avoids dividing by zero.
    const Rect client = window.IsWindow() ? window.GetClientRect() : Rect{};
    return client.Height() > 0 ? 2.0f / (static_cast<float>(client.Width()) / static_cast<float>(client.Height())) : 0.0f;
}

}  // namespace

// ---- reply callback (pipe reader thread) ----

int StitchWndReplyCallback(int replyMsg, void* object, void* context) {
    // Turns an engine reply into a window message, because the page's state belongs to the UI
    // thread and this runs on the pipe's reader. The result tells who owns the object: 1 means the
    // message carries it to the page, 0 leaves it with the accessor. An unknown reply must
    // therefore give 0.
    auto* page = static_cast<CStitchWnd*>(context);
    if (!page || !page->IsWindow()) return 0;
    uint32_t message = 0;
    switch (replyMsg) {
    case CPipeAccessor::RM_STITCH_SET_START_OFFSET: message = CStitchWnd::WM_STITCH_OFFSETS_REPLY; break;
    case CPipeAccessor::RM_STITCH_SET_INPUT_FILES: message = CStitchWnd::WM_STITCH_INPUTS_REPLY; break;
    case CPipeAccessor::RM_STITCH_SEEK_FRAME: message = CStitchWnd::WM_STITCH_SEEK_REPLY; break;
    case CPipeAccessor::RM_STITCH_AUDIO_SYNC: message = CStitchWnd::WM_STITCH_AUDIO_SYNC_REPLY; break;
    case CPipeAccessor::RM_FS_FRAME_NOTIFY: message = CStitchWnd::WM_STITCH_FS_FRAME; break;
    default: return 0;
    }
    // A window that went meanwhile refuses the post; the accessor then frees the object.
    return page->PostMessage(message, reinterpret_cast<WPARAM>(object), 0) ? 1 : 0;
}

// ---- film-strip callback (inside the strips' operations) ----

void CStitchWnd::FilmStripCallbackProc(int kind, const void* data, int* handled, void* context) {
    // The strip reports through numbered kinds, and the type behind data depends on the kind. What
    // is needed later is copied to the heap, since the page handles the message after this call
    // has returned. A record whose post fails is deleted here.
    const auto* strip = static_cast<const StripContext_t*>(context);
    if (!strip || !strip->page) return;
    CStitchWnd* page = strip->page;
    switch (kind) {
    case 0:
    case 1: {
        // Both chunk kinds share a record; the kind itself goes in WPARAM so the handler can tell
        // them apart. handled is set only after the post succeeded, so the strip does not count on
        // a request that nobody will carry out.
        auto* record = new CStitchWnd::StripChunk_t{strip->row, *static_cast<const int64_t*>(data)};
        if (page->PostMessage(WM_STITCH_STRIP_CHUNK, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(record))) {
            if (handled) *handled = 1;
        } else {
            delete record;
        }
        break;
    }
    case 2:
        // For this kind data is no address: the value is packed into the pointer itself. It is
        // passed on as a number and must not be dereferenced or freed.
        if (page->PostMessage(WM_STITCH_STRIP_SEEK, static_cast<WPARAM>(strip->row),
                              static_cast<LPARAM>(reinterpret_cast<uintptr_t>(data))) && handled)
            *handled = 1;
        break;
    case 3: {
        auto* record = new FilmStripSelection_t(*static_cast<const FilmStripSelection_t*>(data));
        // Replaces the low 32 bits of the row with this strip's number and keeps the high half.
        // With strip 1, 0x0000000500000000 becomes 0x0000000500000001.
        record->row = static_cast<int64_t>((static_cast<uint64_t>(record->row) & 0xFFFFFFFF00000000ull) |
                                           static_cast<uint32_t>(strip->row));
        if (!page->PostMessage(WM_STITCH_STRIP_OFFSET, reinterpret_cast<WPARAM>(record), 0)) delete record;
        break;
    }
    case 4: {
        auto* frame = new int64_t(*static_cast<const int64_t*>(data));
        if (!page->PostMessage(WM_STITCH_STRIP_FIRST_FRAME, static_cast<WPARAM>(strip->row), reinterpret_cast<LPARAM>(frame)))
            delete frame;
        break;
    }
    default: break;
    }
}

// ---- engine link ----

int CStitchWnd::OpenSources(const std::string& pathA, const std::string& pathB) {
    m_bProjectOpen = false;
    // The first path alone decides between video and photo for the whole pair.
    m_bVideo = IsMp4(pathA);
    m_srcA.path = pathA;
    m_srcB.path = pathB;
    layoutSources();
    layoutPreview();
    layoutStrips();
    SetupSubViews();
    Invalidate(true);
    StitchInputs_t inputs{};
    if (m_bVideo) {
        CopyPath(inputs.path0, pathA);
        CopyPath(inputs.path1, pathB);
    } else {
        std::string first, second;
        GetTempStillPaths(&first, &second);
        // New private files (0600); a link planted at a name is replaced, never followed. A photo
        // that cannot be copied (gone, or a named pipe, which is never read) is refused here: the
        // engine would otherwise be shown the copy an earlier pair left.
        for (const auto& [source, copy] : {std::pair{&pathA, &first}, std::pair{&pathB, &second}}) {
            std::string error;
            if (platform::CopyToPrivateFile(*source, *copy, &error)) continue;
            LogPrint(1, "CStitchWnd::OpenSources", __LINE__, "copy of %s failed: %s\n", source->c_str(), error.c_str());
            showWarning(OpenFailedWarning(kPairRefusedText, {}));
            // Returning before the request means no reply will follow this attempt, so the warning
            // has to be shown here.
            return 0;
        }
        CopyPath(inputs.path0, first);
        CopyPath(inputs.path1, second);
    }
    // Both start offsets are zero, written as 0/1 to keep the denominator valid. The project's own
    // offsets follow from SendStartOffsets once the pair is open.
    inputs.offset0 = {0, 1};
    inputs.offset1 = {0, 1};
    // Remembers that an answer is due. OnInputsReply uses it to tell a refused pair from a late
    // answer to one that has been closed.
    m_bOpenAsked = m_pAccessor->StitchSetInputFiles(inputs);
    return m_bOpenAsked ? 1 : 0;
}

void CStitchWnd::ShowFramePair() {
    FrmHdr_t header{};
    // A negative result means there is no frame to show; the renderer is then not asked for the
    // next one.
    if (CRenderThread::_enqueFrame(0, nullptr, nullptr, &header) >= 0) {
        // Nothing receives the dequeued entry, so it is discarded. A missing thread or queue skips
        // this step alone; the render request below is still sent.
        if (CRenderThread* thread = GetRenderThread())
            if (CHdrQue* queue = thread->GetHdrQue()) queue->Deque(nullptr);
        stitch_render::Send(RTM_RENDER_NEXT_FRAME, nullptr);
    }
}

void CStitchWnd::SetStripSelection(int row, int64_t frame) {
    StitchSource_t& source = Source(row);
    // The strip gets the frame number and the same place in drawing units. In a strip with eight
    // times its height as width, one frame is 0.25 units, so frame 12 lies at 3.0.
    source.strip.SetSelection(frame, static_cast<float>(frame) * Units(source.stripWnd));
}

// Brings the radio buttons and the renderer into line with the project, when a pair has opened. It
// sends settings but does not itself post RTM_RENDER; OnInputsReply does that after the frame is
// in place.
void CStitchWnd::ApplyProjectToRenderer() {
    const Effect_t& effect = m_project.effect;
    m_bRotation = effect.rotationFlag != 0;
    m_radios[kRotation].SetCheck(m_bRotation ? 1 : 0);
    int32_t viewDir = 0;
    // Any stored value other than 1 counts as front/back, so an unexpected number still leaves
    // exactly one of the two buttons checked.
    if (effect.viewDirection == 1) {
        m_radios[kFrontBack].SetCheck(0);
        m_radios[kUpDown].SetCheck(1);
        viewDir = m_bRotation ? 1 : 0;
    } else {
        m_radios[kFrontBack].SetCheck(1);
        m_radios[kUpDown].SetCheck(0);
        viewDir = m_bRotation ? 3 : 2;
    }
    stitch_render::Post(RTM_SET_VIEW_DIR, static_cast<uintptr_t>(viewDir));
    stitch_render::Post(RTM_RESET_VIEW);
    // An effect that is switched off is not sent, whatever level the project holds for it.
    if (effect.brightness.on) ApplyBrightnessLevel(effect.brightness.level);
    if (effect.contrast.on) ApplyContrastLevel(effect.contrast.level);
    if (effect.saturation.on) ApplySaturationLevel(effect.saturation.level);
    if (effect.sharpness.on) ApplySharpnessLevel(effect.sharpness.level);
    // A zero denominator means there is no position to send, and the test also guards the
    // division. The float is allocated because PostRecord passes it on as a record.
    if (effect.stitchPosition.denominator != 0)
        stitch_render::PostRecord(RTM_SET_STITCH_ANGLE, new float(static_cast<float>(effect.stitchPosition.numerator) /
                                                                  static_cast<float>(effect.stitchPosition.denominator)));
    stitch_render::Post(RTM_ENABLE_EFFECT, 1);
    stitch_render::Post(RTM_SET_COLOR_PRESET, 0);
    for (int lens = 0; lens < 2; ++lens) {
        const StchLensCalib_t& calib = m_lensCalib[lens];
        stitch_render::PostLensRotation(static_cast<uint8_t>(lens), calib.roll);
        stitch_render::PostLensCenter(static_cast<uint8_t>(lens), calib.centerX, calib.centerY);
        stitch_render::PostLensRadius(static_cast<uint8_t>(lens), calib.radius);
    }
}

// Sends the project's start offsets one strip at a time. The same structure is reused, so the
// first request has row 0's offset with a zero denominator for row 1, and the second has both. For
// starts of 10/300 and 20/400 the second request carries 10/300 and 20/400.
void CStitchWnd::SendStartOffsets() {
    StitchOffsets_t offsets{};
    offsets.offset1.den = 0;
    for (int row = 0; row < 2; ++row) {
        const RATIONAL_t& start = m_project.input[row].startOffset;
        Fraction64_t& place = row == 0 ? offsets.offset0 : offsets.offset1;
        place = {static_cast<int64_t>(start.numerator), static_cast<int64_t>(start.denominator)};
        m_pAccessor->StitchSetStartOffset(offsets);
        // The numerator is the start frame: OnOffsetsReply stores these offsets as start frame
        // over frame count.
        SetStripSelection(row, place.num);
    }
}

void CStitchWnd::OnInputsReply(StitchInputsResult_t* reply) {
    // Reads and clears the flag in one step, so one request accounts for one answer.
    const bool asked = std::exchange(m_bOpenAsked, false);
    m_bProjectOpen = reply->ok != 0;
    if (!m_bProjectOpen) {
        // The engine has dropped the earlier pair with this one: the page goes back to its start
        // buttons, and the user learns why. An answer to a pair closed meanwhile says nothing.
        if (asked) {
            // A lost engine's requests are all answered as failed here: the pair is not at fault,
            // and the program's window tells of the engine.
            const bool engineLost = FrameQueuePeerLost();
            LogPrint(1, "CStitchWnd::OnInputsReply", __LINE__, "%s %s and %s\n",
                     engineLost ? "the engine was lost while opening" : "the engine refused", m_srcA.path.c_str(),
                     m_srcB.path.c_str());
            closePair();
            if (!engineLost) showWarning(OpenFailedWarning(kPairRefusedText, {}));
        }
        return;
    }
    m_bAudioSync = reply->hasAudio != 0;
    // Comes before the strips are given anything, because showing the controls empties them.
    ShowControls();
    for (int row = 0; row < 2; ++row) {
        StitchSource_t& source = Source(row);
        qivutil::GetImageInfo(source.path.c_str(), &source.info, false);
        m_project.input[row].path = source.path;
        const int64_t length[2] = {source.info.duration, source.info.timeScale};
        SetRational(m_project.input[row].length, length);
    }
    // Taken after the paths and lengths have been filled in, so the saved copy contains them as
    // well.
    m_savedProject.Assign(m_project);
    const int64_t a[2] = {reply->offset0.num, reply->offset0.den};
    const int64_t b[2] = {reply->offset1.num, reply->offset1.den};
    UpdateTotalTime(a, b);

    auto* source = new DualSourceMsg_t;
    source->expMode = 1;
    source->sourceKind = 1;
    // The lens type follows the first source's product, and the second is taken to match. A
    // product outside 0 to 2 gives -1.
    switch (m_srcA.info.product) {
    case 0: source->source.lensType = 1; break;
    case 1: source->source.lensType = 3; break;
    case 2: source->source.lensType = 4; break;
    default: source->source.lensType = -1; break;
    }
    // Kinds 0 to 3 pass through; anything else becomes -1, so the renderer does not receive an
    // unlisted kind as if it were valid.
    source->source.frameKind = reply->kind >= 0 && reply->kind <= 3 ? reply->kind : -1;
    source->source.width = reply->width;
    source->source.height = reply->height;
    for (int i = 0; i < 3; ++i) source->source.pitch[i] = reply->pitch[i];
    source->axis = OpticalAxis_t{0, 0, 0, 0, 0, 1.0f};
    // The renderer has to know the frame's size, pitch and lens before the view settings and the
    // first frame pair, which follow below in that order.
    stitch_render::PostRecord(RTM_SET_DUAL_SOURCE, source);
    stitch_render::Post(RTM_ENABLE_SUB_VIEWS, 1);
    ApplyProjectToRenderer();
    ShowFramePair();
    const Rect client = GetClientRect();
    if (IsWindowVisible()) Layout(client.Width(), client.Height());
    Invalidate(true);
    stitch_render::Post(RTM_RENDER);
    // Last, because each accepted offset comes back through OnOffsetsReply, which starts a preview
    // seek for the open pair. Photos have no start offset.
    if (m_bVideo) SendStartOffsets();
}

// The stitched length in seconds is that of the shorter source once its skipped start is taken
// off. With 90000 units at 1000 per second and an offset of 1/10, 9000 units are skipped and 81
// seconds remain; if the other source leaves 60, the total is 60. Photos get -1.
void CStitchWnd::UpdateTotalTime(const int64_t fractionA[2], const int64_t fractionB[2]) {
    if (!m_bVideo) {
        m_nTotalTime = -1;
        return;
    }
    int64_t total = std::numeric_limits<int64_t>::max();
    const int64_t* fractions[2] = {fractionA, fractionB};
    for (int row = 0; row < 2; ++row) {
        const int64_t* f = fractions[row];
        // A zero denominator means the offset is not known, so that source does not limit the
        // total. If neither is known the largest value remains, which OnSeekReply treats as
        // unknown.
        if (f[1] == 0) continue;
        const int64_t d = Source(row).info.duration;
        const int64_t s = Source(row).info.timeScale;
        // Without a time scale no length can be computed, so the total is set to 0 and the other
        // source no longer counts.
        if (s == 0) {
            total = 0;
            break;
        }
        const int64_t skipped = static_cast<int64_t>(static_cast<double>(f[0]) / static_cast<double>(f[1]) * static_cast<double>(d));
        total = std::min(total, (d - skipped) / s);
    }
    m_nTotalTime = total;
    InvalidateRect(m_rcTotalTime, false);
}

void CStitchWnd::OnOffsetsReply(StitchOffsetsResult_t* reply) {
    // A refused offset leaves the earlier frames, texts and project values standing.
    if (!reply->ok) return;
    ++m_nOffsetReplies;
    int64_t pairs[2][2];
    for (int row = 0; row < 2; ++row) {
        StitchSource_t& source = Source(row);
        const StitchOffsetInfo_t& info = reply->input[row];
        source.startFrame = info.frames.num;
        source.frameCount = info.frames.den;
        pairs[row][0] = info.frames.num;
        pairs[row][1] = info.frames.den;
        if (info.time.den != 0) {
            // Converts the time fraction to milliseconds, multiplying first to keep the part below
            // a second. 7451/2 seconds becomes 3725500 ms and is shown as 01:02:05:500.
            const int64_t ms = info.time.num * 1000 / info.time.den;
            char text[48];
            std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%03lld", static_cast<long long>(ms / 3600000),
                          static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                          static_cast<long long>(ms % 1000));
            source.startTimeText = text;
            // The project stores the offset in frames, not the time shown in the label.
            SetRational(m_project.input[row].startOffset, pairs[row]);
        } else {
            source.startTimeText.clear();
            m_project.input[row].startOffset = RATIONAL_t(0, 1);
        }
    }
    UpdateTotalTime(pairs[0], pairs[1]);
    InvalidateRect(Rect{m_srcA.timeLine1.left, m_srcA.timeLine1.top, m_srcB.timeLine3.right, m_srcB.timeLine3.bottom}, false);
    // The same bar position now means another pair of frames, so the preview is asked for again.
    SeekPreview(m_sbPreview.GetPos(), m_sbPreview.GetMax());
}

// Keeps one seek in flight. State 0 is idle, 1 waits for a reply, 2 waits with a newer place
// stored. If 10, 20 and 30 arrive quickly, 10 is sent, 20 is stored and then overwritten by 30,
// and the reply to 10 sends 30. A result of 1 therefore means sent or stored. A refused request
// leaves the state at 0.
int CStitchWnd::SeekPreview(int32_t position, int32_t range) {
    switch (m_nSeekState) {
    case 0:
        if (m_pAccessor->StitchSeekFrame(position, range)) {
            m_nSeekState = 1;
            return 1;
        }
        return 0;
    case 1:
        m_nSeekState = 2;
        [[fallthrough]];
    default:
        m_nPendingPos = position;
        m_nPendingRange = range;
        return 1;
    }
}

void CStitchWnd::OnSeekReply(void*) {
    // Each answer is shown, even when a newer place is waiting, so the picture keeps moving during
    // a long drag.
    ShowFramePair();
    if (m_nSeekState == 1) {
        m_nSeekState = 0;
        // A total still unknown (the largest value) cannot be scaled; the label shows dashes.
        if (m_nTotalTime > 0 && m_nTotalTime < std::numeric_limits<int64_t>::max() / 100)
            m_nCurrentTime = static_cast<int64_t>(m_sbPreview.GetPos()) * m_nTotalTime / 100;
        InvalidateRect(m_rcCurrentTime, false);
    } else if (m_nSeekState == 2) {
        // The state must be idle before SeekPreview is called; otherwise it would store the place
        // again instead of sending it, and no further reply would come to release it.
        m_nSeekState = 0;
        const int32_t position = m_nPendingPos;
        const int32_t range = m_nPendingRange;
        m_nPendingPos = 0;
        m_nPendingRange = 1;
        SeekPreview(position, range);
    }
}

void CStitchWnd::OnAudioSyncReply(AudioSyncResult_t* reply) {
    if (reply && reply->ok) {
        const int64_t a[2] = {reply->offset0.num, reply->offset0.den};
        const int64_t b[2] = {reply->offset1.num, reply->offset1.den};
        SetRational(m_project.input[0].startOffset, a);
        SetRational(m_project.input[1].startOffset, b);
        StitchOffsets_t offsets{};
        offsets.offset0 = reply->offset0;
        offsets.offset1 = reply->offset1;
        if (m_pAccessor->StitchSetStartOffset(offsets)) {
            // The sign of d picks the strip to mark: d = 12 marks frame 12 on the first strip, d =
            // -12 marks frame 12 on the second.
            if (reply->d >= 0) SetStripSelection(0, reply->d);
            else SetStripSelection(1, -reply->d);
        }
    }
    // Outside the success test, so the progress window also goes after a failed or empty reply and
    // OnAudioSync accepts a new request.
    m_pProcessing.reset();
}

void CStitchWnd::OnFsFrame(FsFrameNotify_t* notice) {
    // The row comes from the engine and selects the source and cache entry below, so a value other
    // than 0 or 1 is dropped first.
    if (!m_bVideo || notice->row < 0 || notice->row > 1) return;
    const uint8_t* pixels = nullptr;
    int64_t value = -1;
    int64_t frame = -1;
    if (m_pCache) {
        if (const CacheSlot_t* entry = m_pCache->GetEntry(notice->row, notice->count)) {
            pixels = m_pCache->EntryPixels(entry);
            // The value and key are taken together with the pixels; without pixels both stay -1,
            // so the strip gets no frame number for a picture it lacks.
            if (pixels) {
                value = entry->value;
                frame = entry->key;
            }
        }
    }
    CFilmStripCtrl& strip = Source(notice->row).strip;
    // Without pixels only a chunk's end means something to the strip.
    if (notice->finished || pixels) strip.SetImage(notice->finished, notice->endOfFile ? 1 : 0, pixels, value, frame);
}

void CStitchWnd::OnStripHover(WPARAM wParam, LPARAM lParam) {
    // lParam has two meanings. With wParam 0 it is an allocated record, owned here; with wParam 1
    // it is the row number itself. Casting only in the first case keeps the delete at the end from
    // touching a plain number.
    auto* record = wParam == 0 ? reinterpret_cast<CStitchWnd::StripHover_t*>(lParam) : nullptr;
    if (record && m_bVideo && record->row >= 0 && record->row <= 1) {
        // The other strip's pop-up is hidden first, so that the two do not stand open together.
        // While the strips are locked no new one is opened.
        Source(1 - record->row).strip.HidePopUp();
        if (!m_bLock) Source(record->row).strip.OnHover({record->x, 0});
    } else if (wParam == 1 && m_bVideo && (lParam == 0 || lParam == 1)) {
        // The pointer left the strip: the preview stays only when the pointer went onto it (the
        // delayed hide looks), so that no preview is left standing over the page.
        Source(static_cast<int>(lParam)).strip.HidePopUp();
    }
    delete record;
}

void CStitchWnd::OnSeekBar(uint32_t message, int id, int maximum, int position) {
    if (message == WM_SEEKBAR_POS) {
        // A strip bar scrolls its own strip, while the preview bar seeks in the engine. Both pass
        // the position with the bar's maximum, so the receiver can scale it.
        if (id == IDC_PREVIEW_BAR) SeekPreview(position, maximum);
        else if (id == IDC_STRIP_BAR_A || id == IDC_STRIP_BAR_B)
            Source(id == IDC_STRIP_BAR_A ? 0 : 1).strip.SeekTo(static_cast<uint16_t>(position), static_cast<uint16_t>(maximum));
        return;
    }
    if (id != IDC_PREVIEW_BAR) return;
    // Messages other than WM_SEEKBAR_POS and WM_SEEKBAR_TRIM_START set the end of the range. The
    // mark is stored as a fraction of the bar: 25 on a bar of 100 becomes 25/100. The seek below
    // then shows the frame at the mark.
    RATIONAL_t& mark = message == WM_SEEKBAR_TRIM_START ? m_project.output.rangeStart : m_project.output.rangeEnd;
    mark = RATIONAL_t(static_cast<uint32_t>(position), static_cast<uint32_t>(maximum));
    SeekPreview(position, maximum);
}

// ---- strip windows ----

void CStitchWnd::CFSWnd::OnPresent(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride_bytes) {
    // The strip presents on the UI thread: keep the picture and paint it.
    if (!m_picture.Create(width, height, 32)) return;
    // Copied row by row because the two pictures may pad their rows differently. At 4 bytes a
    // pixel, a row 160 wide copies 640 bytes, whatever the stride.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(m_picture.Bits() + static_cast<size_t>(y) * m_picture.Pitch(), pixels + static_cast<size_t>(y) * stride_bytes,
                    static_cast<size_t>(width) * 4);
    Invalidate(false);
}

LRESULT CStitchWnd::CFSWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    platform::ui::Window* page = GetParent();
    // The page runs the drags, so these messages are sent on to it with the point converted to its
    // client coordinates. OnLButtonDown there hit-tests the strips itself. The strip also goes on
    // to handle the message below.
    if (page && (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)) {
        const Point at = page->ScreenToClient(ClientToScreen(Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
        page->PostMessage(message, wParam, MAKELPARAM(static_cast<uint32_t>(at.x), static_cast<uint32_t>(at.y)));
    }
    switch (message) {
    case WM_MOUSEMOVE:
        // Asks for hover and leave messages once, not on every move. If the request fails tracking
        // stays 0 and the next move tries again.
        if (!tracking) tracking = TrackMouseEvent(true, true, 400) ? 1 : 0;
        break;
    case WM_MOUSEHOVER:
        if (page) {
            // The point stays in the strip's own coordinates, as OnStripHover hands x straight to
            // the strip. The record belongs to the page once the post succeeds.
            auto* record = new CStitchWnd::StripHover_t{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), row};
            if (!page->PostMessage(WM_STITCH_STRIP_HOVER, 0, reinterpret_cast<LPARAM>(record))) delete record;
        }
        // Cleared so that the next move asks for tracking again; otherwise a second rest of the
        // pointer would bring no hover.
        tracking = 0;
        return 0;
    case WM_MOUSELEAVE:
        tracking = 0;
        // A leave needs just the row, so it travels as a number in lParam with nothing to free if
        // the post fails.
        if (page) page->PostMessage(WM_STITCH_STRIP_HOVER, 1, row);
        return 0;
    // Reports the background as erased, which avoids a flash before WM_PAINT draws the picture.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
        if (auto dc = BeginPaint()) {
            // Until the strip has presented its first picture the window is painted black.
            if (m_picture.IsNull()) dc->FillSolidRect(GetClientRect(), RGB(0, 0, 0));
            else dc->BitBlt(0, 0, m_picture.Width(), m_picture.Height(), m_picture, 0, 0);
        }
        return 0;
    default: break;
    }
    return platform::ui::Window::WindowProc(message, wParam, lParam);
}
