#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/render/dx_tile_base.h"

// A position of the progress bar as a fraction: position / total. A total of 0 counts as position 0.
struct ProgressPos_t {
    int32_t position = 0;
    int32_t total = 0;
};
static_assert(sizeof(ProgressPos_t) == 8);

// One packed premultiplied picture (bytes blue, green, red, alpha; width x 4 bytes a row, top row
// first). The buffer stays the sender's.
struct OverlayImage_t {
    void* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// Creation record of the progress bar: layout (0 both times below the bar at its ends, otherwise
// beside it), then the knob, start mark, end mark, digit strip (glyphs 0 to 9 and the colon in 11
// equal cells), point bookmark, range bookmark and second-style range bookmark.
struct ProgressBarImages_t {
    int32_t layout = 1;
    OverlayImage_t images[7];
};

// The renderer's seek bar, drawn into the view: played part, knob, start and end marks, point and
// range bookmarks, current and total time. Render thread only. Visible from construction.
class CDxProgressBar : public CDxTileBase {
public:
    struct Bookmark_t {
        int32_t kind = 0;  // 0 point, 1 range, 2 second-style range, 3 marker (a range being made; not drawn)
        ProgressPos_t first;   // the point, or the range's start
        ProgressPos_t second;  // the range's end; 0, 0 for points and markers
    };
    enum ImageIndex { Knob = 0, StartMark, EndMark, Digits, PointBookmark, RangeBookmark, SecondRangeBookmark };

    CDxProgressBar();
    ~CDxProgressBar() override;

    // Releases the vertex buffers and images; rectangle, times, marks, bookmarks, layout and
    // visibility stay.
    virtual void releaseResources();
    // Makes the vertex buffers when missing, stores the layout and (re)creates the seven images in
    // order; returns the result of the last image (E_INVALIDARG for a missing one).
    virtual HRESULT Create(platform::gfx::Device* device, const ProgressBarImages_t& images);
    virtual void SetTotalTime(int64_t seconds);
    // curTime = seconds; pos = position / total clamped to 0..1 (0 for a total of 0).
    virtual void SetPos(const ProgressPos_t& pos, int64_t seconds);
    virtual void SetStartMark(const ProgressPos_t& pos);
    virtual void SetEndMark(const ProgressPos_t& pos);
    virtual RECT GetRect() const;
    virtual bool SetRect(const RECT& rect);  // always true
    // {left - start mark width, top - start mark height, right + end mark width, top}: the band
    // above the bar where the marks sit.
    virtual RECT GetHitRect() const;
    // pair: position in the low 32 bits, total in the high 32 bits. Returns the new entry's id.
    virtual int32_t AddBookmark(int64_t pair);
    virtual int32_t AddMarker();
    // False for a negative or unknown id; otherwise the entry becomes a range of kind 2 (secondStyle)
    // or 1 with the two pairs.
    virtual bool UpdateBookmark(int32_t id, int64_t first, int64_t second, bool secondStyle);
    virtual bool RemoveBookmark(int32_t id);
    virtual void ClearBookmarks();
    // Draws everything in order (ranges, bar, played part, points, marks, knob, times), each step on
    // its own (a failed step leaves the others drawn), premultiplied-blended. 0 when hidden or drawn;
    // E_INVALIDARG without device, effect or the bar's vertex buffers.
    virtual HRESULT Draw(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize);

    // Read side, for the renderer and tests.
    float GetPos() const { return m_fPos; }
    float GetStartMark() const { return m_fStartMark; }
    float GetEndMark() const { return m_fEndMark; }
    int32_t GetLayout() const { return m_nLayout; }
    int64_t GetCurTime() const { return m_nCurTime; }
    int64_t GetTotalTime() const { return m_nTotalTime; }
    const std::map<int32_t, Bookmark_t>& GetBookmarks() const { return m_bookmarks; }
    const TileTexture_t& GetImage(int index) const { return m_images[index]; }

    // "%02llu:%02llu:%02llu" of hours, minutes and seconds.
    static std::string formatTime(uint64_t seconds);

protected:
    // The shared tile quad's positions and texture coordinates with colour 0xAARRGGBB; null on failure.
    virtual std::shared_ptr<platform::gfx::VertexBuffer> createVtxBuf(platform::gfx::Device* device, uint32_t argb);
    virtual std::shared_ptr<platform::gfx::VertexBuffer> createNumberVtxBuf(platform::gfx::Device* device);
    virtual HRESULT createTexture(platform::gfx::Device* device, const OverlayImage_t& image, TileTexture_t& entry);
    virtual HRESULT renderBase(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize);
    virtual HRESULT renderProgress(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize);
    virtual HRESULT renderKnob(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize);
    virtual HRESULT renderStart(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize);
    virtual HRESULT renderEnd(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize);
    virtual HRESULT renderCurTime(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize);
    virtual HRESULT renderTotalTime(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize);
    virtual HRESULT renderBookmarks(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize,
                                    bool points);
    virtual int32_t nextBookmarkId();

private:
    HRESULT drawQuad(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize,
                     const std::shared_ptr<platform::gfx::VertexBuffer>& buffer, uint32_t pass, const TileTexture_t* image,
                     int32_t cx, int32_t cy, float w, float h, const char* step);
    HRESULT renderMark(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize,
                       const TileTexture_t& image, float mark, const char* step);
    HRESULT renderTime(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize,
                       int64_t seconds, bool current, const char* step);

    std::shared_ptr<platform::gfx::VertexBuffer> m_baseVB;
    std::shared_ptr<platform::gfx::VertexBuffer> m_progressVB;
    std::shared_ptr<platform::gfx::VertexBuffer> m_digitsVB;
    RECT m_rect;
    int64_t m_nCurTime = 0;
    int64_t m_nTotalTime = 0;
    float m_fPos = 0.0f;
    float m_fStartMark = 0.0f;
    float m_fEndMark = 1.0f;
    int32_t m_nLayout = 1;
    TileTexture_t m_images[7];
    std::map<int32_t, Bookmark_t> m_bookmarks;
    int32_t m_nLastId = -1;
};
