#pragma once
// A view of a planar YUV picture made on the CPU from a table instead of by the rasteriser.
//
// Without a GPU every pixel the rasteriser shades costs far more than the few taps of a bilinear
// lookup. Views whose geometry stays the same from frame to frame (a still view of a movie) are
// therefore captured once: the rasteriser draws the view's geometry writing, for each pixel, the
// texture coordinates it samples; the table keeps the texels and weights of those coordinates, and
// each frame is then a lookup per pixel spread over a few cores (the same bilinear filtering, with
// clamped edges, and the same BT.601 conversion the shader does).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/render/colour_effect.h"
#include "app/render/remap_entries.h"
#include "app/render/render_workers.h"
#include "app/render/source_desc.h"
#include "app/render/texel_blocks.h"

// The table keeps, for each output pixel, the byte offsets of the top-left texel of its 2 x 2 luma
// and chroma neighbourhoods in their planes and the weights (1/256) of the right and lower texels,
// each in an array of its own so that several pixels load at once.
struct RemapWeights_t {
    uint8_t lumaFx;
    uint8_t lumaFy;
    uint8_t chromaFx;
    uint8_t chromaFy;
};
static_assert(sizeof(RemapWeights_t) == 4);

// How the vector loop reads the 2 x 2 neighbourhoods of a group of eight neighbouring pixels in one
// plane, decided when the table is built: from 16-byte windows (each with the window a row below),
// as many as the group's texels need, one for each row they lie on close together; else by gathers.
// A packed picture's group has one window of eight texels (32 bytes) or none.
struct RemapGroupPlan_t {
    static constexpr int kMaxWindows = 8;
    uint32_t first;                  // where the first window starts in the plane
    uint16_t after[kMaxWindows];     // where each window starts after the first (after[0] = 0)
    uint32_t windowOfPixel : 24;     // 3 bits a pixel, pixel 0 lowest: the window it reads
    uint32_t windows : 8;            // 0: gathered
};
static_assert(sizeof(RemapGroupPlan_t) == 24);

// The planes of one frame in memory. The 2 x 2 neighbourhood of a texel of the last row or column
// is read (with the texels beyond weighted 0), and up to 4 bytes at a time: each plane needs one
// row and 4 bytes readable past its picture (the texture ring's copies have them).
struct RemapPlanes_t {
    const uint8_t* data[3] = {nullptr, nullptr, nullptr};  // Y, U, V
    int32_t pitch[3] = {0, 0, 0};
};

class CCpuRemap {
public:
    // helpers: the threads a frame's rows are spread over besides the caller's (null: the caller
    // alone).
    explicit CCpuRemap(WorkerPool* helpers = &RenderWorkers());
    ~CCpuRemap();
    CCpuRemap(const CCpuRemap&) = delete;
    CCpuRemap& operator=(const CCpuRemap&) = delete;

    // The table of a view of width x height pixels from coordinates as a capture writes them: 4
    // floats a pixel (u, v in texture units, coverage, weight), rows top first; a pixel not covered
    // or of weight 0 is black; luma and chroma: the
    // sizes of the Y plane and of the U and V planes (each at least 2 x 2), whose rows lie
    // lumaPitch and chromaPitch bytes apart (U and V alike). False (the table then empty) for sizes
    // out of range.
    bool Build(const float* coordinates, int32_t width, int32_t height, Size_t luma, Size_t chroma,
               uint32_t lumaPitch, uint32_t chromaPitch);
    // The table of a view of a packed picture instead (4 bytes a texel: blue, green, red, alpha, as
    // every 32-bit picture here) of `picture` texels (at least 2 x 2) whose rows lie `pitch` bytes
    // apart, from coordinates as Build takes them: blue, green and red filtered bilinearly with
    // clamped edges, alpha 255. It takes no layer and no gains. False (the table then empty) for
    // sizes out of range.
    bool BuildPacked(const float* coordinates, int32_t width, int32_t height, Size_t picture, uint32_t pitch);
    bool IsBuilt() const { return !m_lumaOffsets.empty(); }
    bool IsPacked() const { return m_bPacked; }
    // Coordinates of one row (0 at the top) as a capture writes them, for the picture below (base)
    // and, in a layered table, for the layer (whose fourth float is its opacity): called once for
    // every row while the table is built, on several threads at once; each buffer holds width x 4
    // floats.
    using RowSource = std::function<void(int32_t row, float* base, float* layer)>;
    // The same table (and layer, when layered) as Build and BuildLayer make from whole captures,
    // from coordinates made row by row while it is built: a view computed on the CPU needs no
    // picture-sized array of them.
    bool Build(const RowSource& rows, bool layered, int32_t width, int32_t height, Size_t luma, Size_t chroma,
               uint32_t lumaPitch, uint32_t chromaPitch);
    // The same table as BuildPacked makes from a whole capture, from coordinates made row by row
    // (the layer's buffer is null).
    bool BuildPacked(const RowSource& rows, int32_t width, int32_t height, Size_t picture, uint32_t pitch);
    // A second picture laid over the first (a stitch's lens over the other lens), from coordinates
    // of the same view whose fourth float is the layer's opacity (0..1); Build drops it. False
    // without a table of the same size.
    bool BuildLayer(const float* coordinates);
    bool HasLayer() const { return !m_layer.alpha.empty(); }
    // Gains on red, green and blue of the first picture and of the layer (the lenses' colour
    // balance), applied by Draw; 1 until set (Build resets them). A table without a layer uses the
    // first.
    void SetGains(const float base[3], const float layer[3]);
    // The colour effect Draw applies to every pixel the view covers, after the gains and the
    // layer's blending (as the shader applies it to the picture it samples); none until set (Build
    // resets it). False, with the effect unchanged, when the fixed point cannot hold it.
    bool SetColourEffect(const ColourEffect_t& effect);
    // The 3 x 3 "filter" (kernel in row order, top row first) Draw and DrawPacked apply to the
    // source before the lookup, as the shader's passes 1 and 3 do with a step of one texel of a
    // picture of `step` texels ("texWidth", "texHeight"); only the source rows the table reads
    // are filtered. None until set (Build resets it). False, with the filter unchanged, for a
    // kernel the fixed point cannot hold or a step finer than the source's texels.
    bool SetFilter(const float kernel[9], Size_t step);
    void ClearFilter() { m_bFilter = false; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    Size_t LumaSize() const { return m_luma; }
    Size_t ChromaSize() const { return m_chroma; }
    // Whether frames of these sizes and pitches fit the table.
    bool Fits(int32_t width, int32_t height, Size_t luma, Size_t chroma, uint32_t lumaPitch, uint32_t chromaPitch) const;
    bool FitsPacked(int32_t width, int32_t height, Size_t picture, uint32_t pitch) const;
    // Who builds the table says what it was built for; 0 until then.
    uint64_t Key() const { return m_key; }
    void SetKey(uint64_t key) { m_key = key; }

    // The view of the frame into out (Width() x Height() pixels, rows top first, stride bytes apart,
    // the planes of the sizes and pitches the table was built for,
    // bytes blue, green, red, 255); pixels the view does not cover are opaque black. yuvType 2 and
    // 3: BT.601 full range, anything else limited range (as the shader reads "yuvType").
    // only: when given (of Width() x Height() texels), only the pixels it marks are drawn, the
    // others left as they are.
    void Draw(const RemapPlanes_t& planes, int32_t yuvType, uint8_t* out, size_t stride,
              const TexelBlocks_t* only = nullptr);
    // The view of a packed picture of the size and pitch a BuildPacked table was built for (with
    // one row and 4 bytes readable past it) into out as Draw makes it; only as Draw takes it.
    void DrawPacked(const uint8_t* picture, uint8_t* out, size_t stride, const TexelBlocks_t* only = nullptr);
    // Coordinates of pixels first .. end - 1 of a row as a capture writes them, for the picture
    // below (base) and the layer over it (each buffer (end - first) x 4 floats); any thread.
    using SpanSource = std::function<void(int32_t row, int32_t first, int32_t end, float* base, float* layer)>;
    // A layered view (as Build and BuildLayer make it) drawn straight from coordinates made span by
    // span as it is drawn, keeping no table: for a view whose coordinates change with every frame.
    // The pixels `only` marks (of the view's width and height) are drawn, the others left as they
    // are, from planes of the sizes given (U and V of one pitch, each plane with one row and 4 bytes
    // readable past it) with the gains of SetGains and the colour effect of SetColourEffect, without
    // filter. A table built before is kept as it is. False (nothing drawn) for sizes out of range.
    // Without `layered`, the picture below is drawn alone, with its gains, and spans are given a
    // null layer.
    bool DrawStreamed(const SpanSource& spans, const TexelBlocks_t& only, Size_t luma, Size_t chroma,
                      const RemapPlanes_t& planes, int32_t yuvType, uint8_t* out, size_t stride, bool layered = true);
    // The entries (remap_entries.h) of pixels first .. end - 1 of a row for planes of `shape`, of
    // the picture below and of the layer over it (null without one), (end - first) each; any thread.
    using EntrySource = std::function<void(int32_t row, int32_t first, int32_t end, const RemapEntryShape_t& shape,
                                           const RemapSpanEntries_t& base, const RemapSpanEntries_t* layer)>;
    // DrawStreamed from entries made span by span, for a source that makes them without coordinates.
    bool DrawStreamedEntries(const EntrySource& entries, const TexelBlocks_t& only, Size_t luma, Size_t chroma,
                             const RemapPlanes_t& planes, int32_t yuvType, uint8_t* out, size_t stride,
                             bool layered = true);
    // The filter of a packed view drawn without a table: the 3 x 3 kernel (as SetFilter takes it)
    // with the step of one texel of a picture of `step` texels, applied to the texels `texels` marks
    // (of the packed picture's size), which must hold all the view reads, their neighbours made.
    struct StreamFilter_t {
        const float* kernel = nullptr;
        Size_t step;
        const TexelBlocks_t* texels = nullptr;
    };
    // The view of a packed picture (as BuildPacked and DrawPacked make it) drawn straight from
    // coordinates made row by row as it is drawn (the layer's buffer null), keeping no table: for a
    // view that changes with every frame. The picture: `picture` texels whose rows lie `pitch` bytes
    // apart, one row and 4 bytes readable past it; out as DrawPacked makes it, with the filter when
    // given and the colour effect of SetColourEffect; only: when given (width x height), only the
    // pixels it marks are drawn. A table built before is kept. False (nothing drawn) for sizes out
    // of range or a kernel the fixed point cannot hold.
    bool DrawPackedStreamed(const RowSource& rows, int32_t width, int32_t height, const uint8_t* source,
                            Size_t picture, uint32_t pitch, uint8_t* out, size_t stride,
                            const TexelBlocks_t* only = nullptr, const StreamFilter_t* filter = nullptr);
    // The texels of the source (the luma plane or the packed picture) Draw or DrawPacked reads, the
    // filter's neighbours included: what of a picture made for this view has to be made.
    // (Valid until the table is built again.)
    const TexelBlocks_t& SourceTexelsRead();
    // Whether Draw uses the processor's vector gathers (AVX2); false forces the plain loop, which
    // gives the same bytes.
    static bool HasVectorPath();
    void SetVectorPath(bool enable) { m_bVector = enable && HasVectorPath(); }

private:
    void forRows(int32_t rows, const std::function<void(int32_t, int32_t)>& work) const;
    // An empty table, without layer, gains, colour effect or filter.
    void clear();
    // The entries of row y from its coordinates, into the table's arrays (layer: into the layer's,
    // with its opacity).
    void entriesOfRow(int32_t y, const float* in, bool layer);
    // Sizes checked and stored, arrays sized for them, gains reset; false (the table empty) when
    // they are out of range.
    bool prepare(int32_t width, int32_t height, Size_t luma, Size_t chroma, uint32_t lumaPitch, uint32_t chromaPitch);
    void sizeLayer();
    // The frame's U and V interleaved into m_uv; its pitch.
    size_t interleaveChroma(const RemapPlanes_t& planes, Size_t chroma, uint32_t chromaPitch);
    // The rows of the view from the interleaved chroma, with the layer over them when there is one.
    void drawRows(const uint8_t* yPlane, size_t uvPitch, int32_t yuvType, uint8_t* out, size_t stride,
                  const TexelBlocks_t* only) const;
    // The largest offsets of the luma plane and of the interleaved chroma at which the vector loop
    // may load 16 bytes from both rows of a neighbourhood.
    int64_t lumaWindowLimit() const;
    int64_t chromaWindowLimit() const;
    // The plans of the groups of eight pixels of a packed table's row (windows 1 or gathered).
    void planPackedRow(int32_t row);
    // The plans of the groups of eight pixels of rows first .. end - 1 of a table's offsets.
    void planRows(int32_t first, int32_t end, const std::vector<uint32_t>& lumaOffsets,
                  const std::vector<uint32_t>& chromaOffsets, std::vector<RemapGroupPlan_t>& lumaPlans,
                  std::vector<RemapGroupPlan_t>& chromaPlans) const;
    size_t groupsPerRow() const { return static_cast<size_t>(m_width) / 8; }
    // Applies the colour effect to pixels first .. end - 1 of a drawn row and blacks out what the
    // view does not cover there.
    void finishSpan(int32_t row, int32_t first, int32_t end, uint32_t* out) const;
    // Marks the texels of each source plane the table reads (m_read, m_readAround), once per table.
    void findTexelsRead();
    // The planes (or the packed picture) filtered where the table reads them; the filtered copies.
    RemapPlanes_t filteredPlanes(const RemapPlanes_t& planes, int32_t yuvType);
    const uint8_t* filteredPicture(const uint8_t* picture);

    WorkerPool* m_pool;
    // Per output pixel, rows top first; lumaOffset kUncovered: the view does not cover the pixel.
    std::vector<uint32_t> m_lumaOffsets;
    std::vector<uint32_t> m_chromaOffsets;
    std::vector<RemapWeights_t> m_weights;
    // Per whole group of eight pixels of a row, rows top first.
    std::vector<RemapGroupPlan_t> m_lumaPlans;
    std::vector<RemapGroupPlan_t> m_chromaPlans;
    struct Layer {
        std::vector<uint32_t> lumaOffsets;
        std::vector<uint32_t> chromaOffsets;
        std::vector<RemapWeights_t> weights;
        std::vector<uint8_t> alpha;  // opacity in 1/255
        std::vector<RemapGroupPlan_t> lumaPlans;
        std::vector<RemapGroupPlan_t> chromaPlans;
        // Per row: kMixedRow, kNoLayerRow (the layer shows nowhere on it) or kLayerOnlyRow (the
        // layer covers all of it, opaque): such rows are drawn from one picture, with its gains.
        std::vector<uint8_t> rowKinds;
    } m_layer;
    static constexpr uint8_t kMixedRow = 0, kNoLayerRow = 1, kLayerOnlyRow = 2;
    // The kinds of rows first .. end - 1 of the layer.
    void classifyLayerRows(int32_t first, int32_t end);
    uint32_t m_gains[2][3] = {{256, 256, 256}, {256, 256, 256}};  // in 1/256
    bool m_bColourEffect = false;
    ColourEffectFixed_t m_colourEffect{};
    bool m_bPacked = false;
    bool m_bFilter = false;
    float m_filter[9] = {};
    Size_t m_filterStep;
    // The texels read of the luma plane (or the packed picture) and of the chroma, and of the
    // former with the filter's neighbours; found when first needed.
    TexelBlocks_t m_read[2];
    TexelBlocks_t m_readAround;
    bool m_bReadFound = false;
    std::vector<uint8_t> m_filtered[3];     // the filtered planes (or the packed picture in [0])
    std::vector<uint8_t> m_uv;  // the frame's U and V interleaved, made by Draw
    bool m_bVector = HasVectorPath();
    int32_t m_width = 0;
    int32_t m_height = 0;
    Size_t m_luma;
    Size_t m_chroma;
    uint32_t m_lumaPitch = 0;
    uint32_t m_chromaPitch = 0;
    uint64_t m_key = 0;
};
