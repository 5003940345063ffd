#pragma once
// The STITCH page: joins the two lens recordings of a dual-lens camera (two MP4 videos or two JPEG
// photos). The media engine opens them as a synchronised pair and puts frame pairs into the Decode
// queue; the render thread draws the stitched preview and the two lens pictures into the page's
// views. Videos also get a film strip and a seek bar per source, and the preview a seek bar whose
// markers bound the export. The page keeps one stitch project.
//
// UI thread, except StitchWndReplyCallback (the pipe reader thread), which only posts.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/render/stch_calib_dxtl.h"
#include "app/render/stch_effect_dxtl.h"
#include "app/render/stch_export_dxtl.h"
#include "app/render/stch_front_back_dxtl.h"
#include "app/render/stch_little_planet_dxtl.h"
#include "app/render/stch_recover_dxtl.h"
#include "app/render/stch_reset_dxtl.h"
#include "app/render/stch_rotate_dxtl.h"
#include "app/render/stch_seek_bar_dxtl.h"
#include "app/render/stch_up_dn_dxtl.h"
#include "app/render/window/wnd_holder_owner.h"
#include "app/pipe/pipe_accessor.h"
#include "app/page/tab_child_wnd.h"
#include "app/stitch/film_strip_ctrl.h"
#include "app/stitch/project_file_data.h"
#include "app/stitch/stch_calib_dlg.h"
#include "app/stitch/stch_lens_calib.h"
#include "app/stitch/stitch_effect_dlg.h"
#include "app/stitch/stitch_export_steps.h"
#include "app/stitch/stitch_view_wnd.h"
#include "common/media/image_info.h"
#include "ui/bmp_button.h"
#include "ui/flat_popup_menu.h"
#include "ui/full_screen_switch.h"
#include "ui/processing.h"
#include "ui/radio_button.h"
#include "ui/seek_bar.h"
#include "ui/self_deleting_window.h"
#include "ui/warning_dlg.h"

class CCacheManager;
class CStitchOpenVideoDlg;

// The page's reply and notification callback: posts each reply it knows to the page.
int StitchWndReplyCallback(int replyMsg, void* object, void* context);

class CStitchWnd : public CTabChildWnd {
public:
    enum : uint32_t {
        WM_STITCH_HOLDER_READY = 0x8010,
        WM_STITCH_INPUTS_REPLY = 0x8011,
        WM_STITCH_OFFSETS_REPLY = 0x8012,
        WM_STITCH_SEEK_REPLY = 0x8013,
        WM_STITCH_AUDIO_SYNC_REPLY = 0x8014,
        WM_STITCH_STRIP_HOVER = 0x8015,
        WM_STITCH_STRIP_CHUNK = 0x8016,
        WM_STITCH_STRIP_SEEK = 0x8017,
        WM_STITCH_STRIP_OFFSET = 0x8018,
        WM_STITCH_STRIP_FIRST_FRAME = 0x8019,
        WM_STITCH_FS_FRAME = 0x801A,
        WM_STITCH_EFFECT_CLOSED = 0x801B,
        WM_STITCH_CALIB_CLOSED = 0x801C,
        WM_STITCH_MENU = 0x801D,
        WM_STITCH_TILE = 0x801E,
        WM_STITCH_CACHE_REFUSED = 0x801F,  // posted once by OnCreate: the thumbnail cache was refused
    };
    // The message box's text when the thumbnail cache is another user's or open to others ("%s":
    // the object): the film strips cannot show a picture.
    static constexpr uint32_t kCacheRefusedText = 1964;
    // The message boxes of a project file or pair that does not open ("%s": a file's name).
    static constexpr uint32_t kProjectNotOpenedText = 2080;  // the project file cannot be read at all
    static constexpr uint32_t kProjectDamagedText = 2081;    // not a project file, cut or damaged
    static constexpr uint32_t kSourceMissingText = 2082;     // one source file of the project is gone
    static constexpr uint32_t kSourcesMissingText = 2083;    // both are ("%s" twice)
    static constexpr uint32_t kPairRefusedText = 1246;       // the engine could not open the pair
    // Such a message box: the text with `names` in its "%s", icon 545, "Error", one "Close".
    static WarningParam_t OpenFailedWarning(uint32_t textId, const std::vector<std::string>& names);
    enum : int {
        IDC_OPEN_FILES = 2115, IDC_OPEN_PROJECT = 2116, IDC_PREVIEW = 2121, IDC_VIEW_A = 2122, IDC_VIEW_B = 2123,
        IDC_STRIP_A = 2124, IDC_STRIP_B = 2125, IDC_LOCK = 2126, IDC_PREVIEW_BAR = 2127, IDC_AUDIO_SYNC = 2128,
        IDC_STRIP_BAR_A = 2129, IDC_STRIP_BAR_B = 2130, IDC_EXPORT = 2131, IDC_EFFECT = 2132, IDC_RESET = 2133,
        IDC_CALIBRATION = 2134, IDC_FILE_MENU = 2172, IDC_FRONT_BACK = 2173, IDC_UP_DOWN = 2174, IDC_ROTATION = 2175,
        IDC_LITTLE_PLANET = 2178, IDC_FULL_SCREEN = 2180,
    };
    // Indexes of the ten image buttons.
    enum Button : int {
        kOpenFiles, kOpenProject, kLock, kAudioSync, kExport, kEffect, kReset, kCalibration, kFileMenu, kFullScreen,
        kButtons
    };
    enum Radio : int { kFrontBack, kUpDown, kRotation, kLittlePlanet, kRadios };
    // WM_STITCH_TILE codes: the nine button tiles, then the seek-bar tile's reports.
    enum Tile : int {
        kTileFrontBack, kTileUpDown, kTileRecover, kTileCalib, kTileReset, kTileEffect, kTileExport, kTileRotate,
        kTileLittlePlanet, kTileSeek, kTileInMarker, kTileOutMarker, kButtonTiles = 9
    };
    static constexpr int kThumbSide = 120;

    // The film strip's window: forwards the mouse to the page and asks for the hover preview.
    class CFSWnd : public platform::ui::Window, public platform::gfx::PresentSink {
    public:
        int32_t row = -1;
        int32_t tracking = 0;
        void OnPresent(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride_bytes) override;
        const CImage& Picture() const { return m_picture; }
        LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    private:
        CImage m_picture;  // the strip's last presented picture
    };

    // One source pane.
    struct StitchSource_t {
        std::string path;
        CFilmStripCtrl strip;
        CFSWnd stripWnd;
        uint32_t dragAnchor = 0xFFFFFFFFu;
        CSeekBar seekBar;
        qivutil::ImageInfo_t info;
        Rect nameLine, timeLine1, timeLine2, timeLine3;
        int64_t startFrame = 0;
        int64_t frameCount = 1;
        std::string startTimeText = "00:00:00:000";
    };

    // Records the page posts to itself: a strip's chunk request (lParam of WM_STITCH_STRIP_CHUNK)
    // and a hover point in strip coordinates (lParam of WM_STITCH_STRIP_HOVER, wParam 0).
    struct StripChunk_t {
        int32_t row;
        int64_t frame;
    };
    struct StripHover_t {
        int32_t x;
        int32_t y;
        int32_t row;
    };

    // The film strips' callback context.
    struct StripContext_t {
        int32_t row;
        CStitchWnd* page;
    };

    // strip: the tab strip, owner of the page and parent of its dialogs.
    explicit CStitchWnd(platform::ui::Window* strip);
    ~CStitchWnd() override;

    bool Close() override;
    void Activate(bool shown) override;
    // The page lays itself out on WM_SIZE (sizes of 10 pixels or less are ignored).
    void OnResize(int cx, int cy) override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    virtual void SetupSubViews();
    virtual Rect GetPreviewRect() const;
    virtual Rect GetSourceRect() const;
    virtual Rect GetStripRect() const;
    virtual void prepareBackGround(int cx, int cy);
    virtual void Layout(int cx, int cy);
    virtual void layoutStartButtons(int cx, int cy);
    virtual void layoutPreview();
    virtual void layoutSources();
    virtual void layoutStrips();
    // Asks the engine to open the pair; non-zero when the request was handed over.
    virtual int OpenSources(const std::string& pathA, const std::string& pathB);
    // Moves the preview; at most one seek is in flight, the newest further one waits.
    virtual int SeekPreview(int32_t position, int32_t range);
    // Closes the pair: the engine drops its stitch decoder and the page shows its start buttons.
    // Asks whether to save a new or modified project, then closes the pair.
    virtual void CloseProject();
    // Reads a project file and opens its pair; true when read and sent to the engine. A file that
    // does not open or read, or whose source files are not there, is named in a message box and
    // changes nothing: the open project, its pair and its project path stay as they were.
    virtual bool OpenProject(const std::string& path);
    // Saves under the project path, or asks for a name when there is none.
    virtual void SaveProject();
    virtual void SaveProjectAs();
    // Writes the project file; true when written (the last-saved project is then the current one).
    virtual bool WriteProjectFile(const std::string& path);
    virtual std::unique_ptr<MakerNoteBuf_t> BuildMakerNote();
    // The project's default output name: InputPath + "NewVideo.mp4" or "NewPhoto.jpg", made unique.
    virtual void SetDefaultOutputName();
    // Full-screen preview with the overlay tiles, and back into the tab strip.
    virtual void SetFullScreen(bool fullScreen);
    // The upload hand-off after an export, and the project's upload fields.
    virtual void UploadExportedFile(const StitchExportUpload_t& upload, const std::string& path);
    static std::string FormatSeconds(int64_t seconds);
    virtual void UpdateTotalTime(const int64_t fractionA[2], const int64_t fractionB[2]);
    virtual void ShowControls();
    virtual void HideControls(bool fullScreen);
    virtual void GetTempStillPaths(std::string* first, std::string* second) const;

    // State, for the shell and tests.
    bool IsProjectOpen() const { return m_bProjectOpen; }
    bool IsVideo() const { return m_bVideo; }
    bool IsLocked() const { return m_bLock; }
    bool IsFullScreen() const { return m_bFullScreen; }
    bool IsRotation() const { return m_bRotation; }
    bool IsLittlePlanet() const { return m_bLittlePlanet; }
    bool IsBusy() const { return m_pProcessing != nullptr; }
    bool IsEffectDlgOpen() const { return static_cast<bool>(m_pEffectDlg); }
    bool IsCalibDlgOpen() const { return static_cast<bool>(m_pCalibDlg); }
    CStchCalibDlg* GetCalibDlg() const { return m_pCalibDlg.Get(); }
    const std::string& GetProjectPath() const { return m_strProjectPath; }
    const ProjectFileData_t& GetSavedProject() const { return m_savedProject; }
    CDxTileHolder* GetTile(int code);
    CStchSeekBarDXTL& GetSeekTile() { return m_tileSeekBar; }
    CFlatPopupMenu& GetMenu() { return *m_pMenu; }
    bool HasAudioSync() const { return m_bAudioSync; }
    int64_t GetCurrentTime() const { return m_nCurrentTime; }
    int64_t GetTotalTime() const { return m_nTotalTime; }
    int32_t GetSeekState() const { return m_nSeekState; }
    // Start-offset replies taken on since construction.
    int GetOffsetReplies() const { return m_nOffsetReplies; }
    const ProjectFileData_t& GetProject() const { return m_project; }
    ProjectFileData_t& Project() { return m_project; }
    const StchLensCalib_t* GetLensCalib() const { return m_lensCalib; }
    const StitchEffectParam_t& GetEffect() const { return m_effect; }
    StitchSource_t& Source(int index) { return index == 0 ? m_srcA : m_srcB; }
    CStitchViewWnd& View(int index) { return m_views[static_cast<size_t>(index)]; }
    CBmpButton& GetButton(Button which) { return m_buttons[static_cast<size_t>(which)]; }
    CRadioButton& GetRadio(Radio which) { return m_radios[static_cast<size_t>(which)]; }
    CSeekBar& GetPreviewBar() { return m_sbPreview; }
    CCacheManager* GetCache() const { return m_pCache.get(); }
    CPipeAccessor& Accessor() { return *m_pAccessor; }
    // The page's picture as the user sees it (controls included).
    CImage Screenshot();
    // The current and total time labels' rectangles.
    Rect GetCurrentTimeRect() const { return m_rcCurrentTime; }
    Rect GetTotalTimeRect() const { return m_rcTotalTime; }

    // The engine's film-strip requests, as the strips report them.
    static void FilmStripCallbackProc(int kind, const void* data, int* handled, void* context);

protected:
    // What the commands show and ask; tests replace them.
    virtual intptr_t runSourceDialog(CStitchOpenVideoDlg& dialog);
    virtual intptr_t showWarning(const WarningParam_t& param);
    virtual std::string runOpenProjectDialog(const std::string& folder);
    virtual std::string runSaveProjectDialog(const std::string& folder, const std::string& fileName);
    virtual StitchExportDialogs_t exportDialogs();
    // Settings\InputPath, ending with '/' (or empty).
    virtual std::string inputPath();
    // The render thread's view drag and zoom of the preview (sent).
    virtual void dragPreview(float dx, float dy);
    virtual void zoomPreview(float step);

    // Open Files (and a drop): the source dialog with the paths preset (null: none), then a new pair.
    void OnOpenFiles(const std::string* presetA, const std::string* presetB);
    void OnOpenProjectCommand();
    void OnDropFiles(uintptr_t drop);
    void OnMenu(int item);
    void OnTile(int code, LPARAM lParam);
    void OnLButtonDown(Point client);
    void OnMouseMove(uint32_t flags, Point client);
    void OnLButtonUp(Point client);
    void OnMouseWheel(int delta, Point screen);
    void OnAudioSync();
    void OnExport();
    void SetViewDir(bool frontBack);
    void ToggleRotation();
    void ToggleLittlePlanet();
    void ShowLockWarning();
    // After a full-screen round trip: the film strips ask for their thumbnails again.
    void RefillStrips();
    void CreateTiles();
    void ReleaseTiles();
    static void TileClickCB(void* context);
    static void SeekPressCB(intptr_t code, void* param, void* context);
    static void SeekDragCB(const int* fraction, int event, void* context);

    int OnCreate();
    void OnPaint();
    void OnDestroy();
    void OnInputsReply(StitchInputsResult_t* reply);
    void OnOffsetsReply(StitchOffsetsResult_t* reply);
    void OnSeekReply(void* reply);
    void OnAudioSyncReply(AudioSyncResult_t* reply);
    void OnFsFrame(FsFrameNotify_t* notice);
    void OnStripHover(WPARAM wParam, LPARAM lParam);
    void OnSeekBar(uint32_t message, int id, int maximum, int position);
    void OnCommand(int id);
    void OnEffectClosed(StitchEffectParam_t* result);
    void OnCalibClosed(StchLensCalib_t* result);
    // Takes the pair from the Decode queue into the renderer and draws it.
    void ShowFramePair();
    void SetStripSelection(int row, int64_t frame);
    // A's project offset first (B's denominator 0), then both.
    void SendStartOffsets();
    // Back to the start buttons without the save question: the renderer lets go of the views,
    // the engine of the pair, and the project path is emptied (the project data stay).
    void closePair();
    void ApplyProjectToRenderer();

    bool m_bProjectOpen = false;
    bool m_bOpenAsked = false;  // a pair was sent to the engine and its answer has not come
    bool m_bLock = true;
    bool m_bVideo = false;
    bool m_bViewDrag = false;
    bool m_bRotation = false;
    bool m_bLittlePlanet = false;
    bool m_bFullScreen = false;
    bool m_bAudioSync = false;
    int32_t m_nDraggedStrip = -1;
    int64_t m_nCurrentTime = 0;
    int64_t m_nTotalTime = 0;
    int32_t m_nSeekState = 0;
    int32_t m_nPendingPos = 0;
    int32_t m_nPendingRange = 1;
    int m_nOffsetReplies = 0;
    platform::ui::Window* m_pOwner;
    CImage m_drawBitmap;
    std::unique_ptr<CDC> m_drawDC;
    std::array<CStitchViewWnd, 3> m_views;
    std::array<CBmpButton, kButtons> m_buttons;
    CSeekBar m_sbPreview;
    std::unique_ptr<CFlatPopupMenu> m_pMenu;
    std::array<CRadioButton, kRadios> m_radios;
    std::unique_ptr<CProcessing> m_pProcessing;
    SelfDeletingWindow<CStchCalibDlg> m_pCalibDlg;
    SelfDeletingWindow<CStitchEffectDlg> m_pEffectDlg;
    StitchEffectParam_t m_effect;
    std::unique_ptr<CPipeAccessor> m_pAccessor;
    StitchSource_t m_srcA;
    StitchSource_t m_srcB;
    StripContext_t m_stripContext[2];
    Point m_ptViewDrag{-1, -1};
    std::unique_ptr<CCacheManager> m_pCache;
    std::string m_cacheRefused;  // the refused cache's name, until the user was told
    Rect m_rcCaption, m_rcCurrentTime, m_rcTotalTime;
    std::string m_strProjectPath;
    ProjectFileData_t m_project;
    ProjectFileData_t m_savedProject;
    StchLensCalib_t m_lensCalib[2];
    // Full screen: the overlay tiles' owner and the tiles; the top-level window maximised for it.
    CWndHolderOwner m_holderOwner{this};
    CStchFrontBackDXTL m_tileFrontBack;
    CStchUpDnDXTL m_tileUpDn;
    CStchRecoverDXTL m_tileRecover;
    CStchCalibDXTL m_tileCalib;
    CStchResetDXTL m_tileReset;
    CStchEffectDXTL m_tileEffect;
    CStchExportDXTL m_tileExport;
    CStchSeekBarDXTL m_tileSeekBar;
    CStchRotateDXTL m_tileRotate;
    CStchLittlePlanetDXTL m_tileLittlePlanet;
    // The nine button tiles' callback contexts: {code, page}.
    struct TileContext_t {
        int code;
        CStitchWnd* page;
    };
    TileContext_t m_tileContext[kButtonTiles];
    CFullScreenSwitch m_fullScreen;  // on in full-screen mode
};
