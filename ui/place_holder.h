#pragma once
// The child window that takes the place of the renderer's view: it draws nothing itself and hands
// its paints and sizes to the render thread. It tells its owner through a callback once its window
// exists, so that the owner can give the view to the render thread. UI thread.
#include "ui/ui_types.h"

class CPlaceHolder;

// Called on the UI thread from the placeholder's WM_CREATE.
using PlaceHolderCallback = void (*)(CPlaceHolder* place_holder, void* context);

class CPlaceHolder : public platform::ui::Window {
public:
    // The render thread as the placeholder sees it. Implementations post the render thread's
    // messages; the placeholder calls them on the UI thread.
    class RenderSink {
    public:
        virtual ~RenderSink() = default;
        // RTM_RENDER without an output target.
        virtual void PostRender() = 0;
        // RTM_SET_RENDER_SIZE with a heap record {width, height} that the render thread frees.
        virtual void PostSetRenderSize(int width, int height) = 0;
    };

    // Sizes at or below this in either direction do not reach the renderer.
    static constexpr int kMinRenderSide = 100;

    // The process's render thread; null while there is none (before start, during shut-down),
    // when placeholders post nothing. The sink must outlive its registration. UI thread.
    static void SetRenderSink(RenderSink* sink);
    static RenderSink* GetRenderSink();

    CPlaceHolder() = default;
    ~CPlaceHolder() override;

    // Set before Create.
    void SetCallback(PlaceHolderCallback callback, void* context) {
        m_pfnCallback = callback;
        m_pContext = context;
    }
    // Creates the child window (no text) in parent client coordinates.
    bool Create(const Rect& rect, platform::ui::Window* parent, int control_id, bool visible = true);

    // While locked, size changes do not reach the renderer; releasing the lock hands the current
    // client size over at once, whatever it is.
    virtual void LockRenderSize(bool lock);
    bool IsRenderSizeLocked() const { return m_bLockRenderSize; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    bool m_bLockRenderSize = false;
    PlaceHolderCallback m_pfnCallback = nullptr;
    void* m_pContext = nullptr;
};
