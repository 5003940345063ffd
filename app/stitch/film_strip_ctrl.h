#pragma once
// The timeline of one stitch source: a row of square thumbnails, one per frame, drawn with a
// graphics device and swap chain of its own into a child window of the stitch page. Thumbnails are
// kept in blocks of ten consecutive frames (one texture atlas, one vertex buffer, one draw each);
// the strip scrolls, marks the selected frame with a cyan rim, shows a hover preview of three
// frames and asks its owner for more thumbnails through a FilmStripCallback.
//
// Geometry in the back buffer's device units (x -1 left .. +1 right): a thumbnail is t = 2H/W wide
// (H pixels); frame n's left edge lies at -1 + offset + n t. The offset is 0 when frame 0 touches
// the left edge and negative once scrolled towards later frames.
//
// UI thread only: the owner calls every operation from its window handlers; the callback runs
// synchronously inside them and must not call back into the strip.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/render/matrix.h"
#include "app/stitch/pop_up_wnd.h"
#include "platform/gfx/device.h"
#include "ui/ui_types.h"

// kind 0 previous chunk wanted (data: const int64_t* lowest frame held), 1 next chunk wanted
// (data: const int64_t* highest frame held), 2 seek wanted (data: the packed position
// (den << 16) | num itself), 3 frame selected (data: const FilmStripSelection_t*), 4 first visible
// frame (data: const int64_t*). For kinds 0 to 2 `handled` points at the request-pending flag: the
// owner sets it to 1 when it takes the request on; for 3 and 4 it is null.
using FilmStripCallback = void (*)(int kind, const void* data, int* handled, void* context);

// Kind 3's record: the first member is -1 (the stitch page overwrites its low 32 bits with the
// strip's row), then the frame and the value the thumbnail cache kept with it.
struct FilmStripSelection_t {
    int64_t row = -1;
    int64_t frame = 0;
    int64_t value = 0;
};
static_assert(sizeof(FilmStripSelection_t) == 24);

class CFilmStripCtrl {
public:
    static constexpr int kBlockFrames = 10;
    static constexpr int kAtlasColumns = 4;
    static constexpr uint32_t kClickMs = 200;
    static constexpr int kClickSlop = 5;

    // One block of ten consecutive frames 10k .. 10k+9.
    struct DrawParam_t {
        std::shared_ptr<platform::gfx::Texture2D> texture;  // R8G8B8A8 atlas, 4 x 3 thumbnails
        std::shared_ptr<platform::gfx::ShaderResourceView> view;
        std::shared_ptr<platform::gfx::VertexBuffer> vertices;  // ten quads
        std::vector<uint8_t> pixels;  // ten thumbnails side by side, 32-bit, for the hover preview
        int32_t first = kBlockFrames;  // first filled slot, 10 while empty
        int32_t last = -1;             // last filled slot, -1 while empty
        int32_t endOfFile = 0;         // holds the file's last frame
        int64_t values[kBlockFrames];
        int64_t frames[kBlockFrames];
        DrawParam_t();
    };

    CFilmStripCtrl();
    virtual ~CFilmStripCtrl();
    CFilmStripCtrl(const CFilmStripCtrl&) = delete;
    CFilmStripCtrl& operator=(const CFilmStripCtrl&) = delete;

    // Makes the hover preview's window and readies the strip for `owner` (which presents the strip
    // when it implements platform::gfx::PresentSink). The device, swap chain, target, effect,
    // rasterizer state and rim buffer come with the first picture (Render or SetImage) at the size
    // UpdateWndSize last followed; when they cannot be made, that call and every later one fails
    // as on a strip never initialized. S_OK.
    HRESULT Initialize(platform::ui::Window* owner, FilmStripCallback callback, void* context, int32_t thumbWidth,
                       int32_t thumbHeight);
    // Follows the owner's client size; a real change clears the strip and asks for the last seek
    // position again.
    HRESULT UpdateWndSize();
    HRESULT Render();
    // finished FALSE: adds one thumbnail (thumbHeight rows of thumbWidth x 4 bytes, blue, green,
    // red, alpha, top row first); 1 when the block already holds that value. finished TRUE: closes
    // a chunk (pixels, value and frame unused).
    HRESULT SetImage(int32_t finished, int32_t endOfFile, const uint8_t* pixels, int64_t value, int64_t frame);
    void SeekTo(uint16_t num, uint16_t den);
    void ScrollBy(int32_t dx);
    void OnLButton(bool down, Point point);
    virtual HRESULT SelectFrame(int64_t frame);
    void OnHover(Point point);
    void HidePopUp();
    virtual void ForwardMouseWheel(WPARAM wParam, LPARAM lParam);
    virtual void Uninitialize();
    virtual void ClearImages();

    // State, for the owner and tests.
    float GetOffset() const { return m_fOffset; }
    float GetThumbUnits() const;  // t
    int64_t GetSelectedFrame() const { return m_nSelectedFrame; }
    float GetSelectionPos() const { return m_fSelectionPos; }
    void SetSelection(int64_t frame, float position) {
        m_nSelectedFrame = frame;
        m_fSelectionPos = position;
    }
    int32_t* RequestPendingFlag() { return &m_nRequestPending; }
    bool IsRequestPending() const { return m_nRequestPending != 0; }
    uint32_t GetLastSeek() const { return m_nLastSeek; }
    uint32_t GetDeferredSeek() const { return m_nDeferredSeek; }
    int64_t GetHoveredFrame() const { return m_nHoveredFrame; }
    const std::map<int64_t, DrawParam_t>& GetBlocks() const { return m_blocks; }
    CPopUpWnd& GetPopUp() { return *m_pPopUp; }
    bool IsInitialized() const { return m_pDevice && m_pSwapChain; }
    platform::gfx::Device* GetDevice() const { return m_pDevice.get(); }
    platform::gfx::SwapChain* GetSwapChain() const { return m_pSwapChain.get(); }

    static int32_t nextPow2(int32_t n);

protected:
    // Milliseconds of the system timer; tests replace it.
    virtual uint32_t NowMs() const;

    virtual HRESULT createTarget(int32_t width, int32_t height);
    virtual HRESULT createEffect();
    virtual HRESULT createRasterizer();
    virtual HRESULT createRimVtx();
    virtual HRESULT createTexture(int32_t columns, std::shared_ptr<platform::gfx::Texture2D>* texture,
                                  std::shared_ptr<platform::gfx::ShaderResourceView>* view, int32_t* texWidth,
                                  int32_t* texHeight);
    virtual HRESULT createVtxBuf(int32_t texWidth, int32_t texHeight, int64_t block,
                                 std::shared_ptr<platform::gfx::VertexBuffer>* vertices);
    virtual void getKeyRange(int64_t* lowest, int64_t* highest) const;
    virtual void removeBlock(int64_t block);
    virtual void requestChunks();
    virtual bool clampScroll();

    // Frame under client x; floor(x / H - offset / t).
    int64_t frameAt(int x) const;
    bool frameHeld(int64_t frame, int64_t* value) const;
    void reportSelection(int64_t frame);
    void releaseDeviceObjects();
    // The device and what is made on it, made once when first needed; S_OK when they exist.
    HRESULT ensureDevice();

    platform::ui::Window* m_pOwner = nullptr;
    std::unique_ptr<platform::gfx::Device> m_pDevice;
    std::shared_ptr<platform::gfx::RenderTargetView> m_pRTV;
    std::shared_ptr<platform::gfx::SwapChain> m_pSwapChain;
    std::shared_ptr<platform::gfx::DepthStencilView> m_pDSV;
    std::shared_ptr<platform::gfx::Effect> m_pEffect;
    std::shared_ptr<platform::gfx::RasterizerState> m_pRasterizer;
    int32_t m_nThumbWidth = 0;
    int32_t m_nThumbHeight = 0;
    int32_t m_nWidth = 0;   // W
    int32_t m_nHeight = 0;  // H
    int32_t m_bFirstImage = 1;
    float m_fOffset = 0.0f;
    uint32_t m_nDownTime = 0;
    Point m_ptDown{-1, -1};
    std::map<int64_t, DrawParam_t> m_blocks;
    std::shared_ptr<platform::gfx::VertexBuffer> m_pRimVB;
    float m_fSelectionPos = 0.0f;
    int64_t m_nSelectedFrame = 0;
    int32_t m_nRequestPending = 0;
    uint32_t m_nLastSeek = 1u << 16;  // num 0, den 1
    uint32_t m_nDeferredSeek = 0;
    FilmStripCallback m_pfnCallback = nullptr;
    void* m_pContext = nullptr;
    std::unique_ptr<CPopUpWnd> m_pPopUp;
    int64_t m_nHoveredFrame = -1;
    bool m_bHasTechnique = false;
    bool m_bDeviceWanted = false;  // initialized, device not made (nor tried) yet
};
