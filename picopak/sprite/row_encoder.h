// The row encoder shared by the two optimizing encoders (EncodeSmall, EncodeForDecode).
//
// Each row is a graph: positions 0..width between pixels are nodes, a candidate record that
// starts at p and covers n pixels is an edge p -> p + n priced by the encoder's cost model, and
// FindBestPath picks a cheap sequence of records from 0 to width, which EmitRow writes out.
// Which candidates exist, and how follow-ups lengthen them, is the same for both encoders and
// lives here; each encoder only brings its cost model, the prices of the four records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "picopak/common/alloc.h"
#include "picopak/common/block_arena.h"
#include "picopak/common/status.h"
#include "picopak/sprite/best_path.h"
#include "picopak/sprite/pixel_span.h"
#include "picopak/sprite/sprite_stream.h"
#include "picopak/sprite/stream_encoders.h"

namespace picopak {

// Widest row the optimizing encoders accept: any path's cost (at most 31 per pixel) must fit
// the search's signed 32-bit costs. It also leaves room for a position plus a record's 255
// pixels in 32 bits.
inline constexpr std::int32_t kMaxOptimizedRowWidth = INT32_MAX / 32;

// The row being encoded, its color key, and the segment measures over it. Positions at or
// beyond the width hold no pixel: such a position counts as a key pixel only without a key.
class RowPixels {
 public:
  PixelSpan row;                   // the current row: pixelSize bytesPerPixel, count width
  std::int32_t bytesPerPixel = 0;  // 1 or 3
  std::int32_t width = 0;
  PixelSpan key;  // owned one-pixel value, or empty without a key

  RowPixels() = default;
  RowPixels(const RowPixels&) = delete;
  RowPixels& operator=(const RowPixels&) = delete;

  // Prepares for rows of `rowWidth` (0 to kMaxOptimizedRowWidth) pixels of `pixelBytes` (1 or
  // 3) bytes with the 32-bit color key (NoColorKey for none). False for other sizes, or when
  // memory runs out.
  [[nodiscard]] bool Init(std::int32_t rowWidth, std::int32_t pixelBytes, std::uint32_t colorKey);
  // Makes `rowStart` (width * bytesPerPixel bytes) the current row.
  void LoadRow(const std::uint8_t* rowStart);

  // Segment measures. p is a position 0..width, limit the pixels that may be looked at
  // (at most width - p). None of them is capped at the record limit of 255.
  bool IsKey(std::int32_t p) const {
    if (p < 0 || p >= width) return !hasKey_;
    return opaqueFrom_[p] == opaqueFrom_[p + 1];
  }
  // Pixels from p on equal to the pixel at p, at most limit; 0 when limit <= 0.
  std::int32_t RunLength(std::int32_t p, std::int32_t limit) const {
    if (limit <= 0) return 0;
    // Past the row every position holds the same (absent) pixel.
    if (p < 0 || p >= width) return limit;
    return std::min(runEnd_[p] - p, limit);
  }
  // Positions p..p+n-1 that are not key pixels.
  std::int32_t OpaqueCount(std::int32_t p, std::int32_t n) const {
    if (n <= 0 || p < 0) return 0;
    if (static_cast<std::int64_t>(p) + n <= width) return opaqueFrom_[p] - opaqueFrom_[p + n];
    return OpaqueCountPastRow(p, n);
  }
  // The stretch from p worth a LiteralRun: it ends before a key pixel, before a run of 8 or
  // more equal pixels, or at the limit; one of fewer than 4 pixels in front of a run of 8 or
  // more opaque pixels takes the run's first pixels to reach 4. 0 when p is a key pixel.
  std::int32_t LiteralLength(std::int32_t p, std::int32_t limit) const;
  // The first run from p, then whole runs of fewer than 8 equal pixels (key or not), up to the
  // limit.
  std::int32_t MaskedLength(std::int32_t p, std::int32_t limit) const;

  // min(LiteralLength(p, limit), cap) and min(MaskedLength(p, limit), cap), in constant time.
  std::int32_t LiteralLengthUpTo(std::int32_t p, std::int32_t limit, std::int32_t cap) const;
  std::int32_t MaskedLengthUpTo(std::int32_t p, std::int32_t limit, std::int32_t cap) const;

  // Writes the record `kind` (an Opcode 0..3) over the n pixels from position p at
  // `destination`, or only measures it when destination is null; returns its size in bytes.
  // Unassigned bytes (the fourth value byte of a 24-bit SolidRun) are 0.
  std::size_t WriteRecordAt(Opcode kind, std::int32_t p, std::int32_t n,
                            std::uint8_t* destination) const;

 private:
  std::int32_t OpaqueCountPastRow(std::int32_t p, std::int32_t n) const;

  bool hasKey_ = false;
  // Tables of the current row, which make every measure O(1). runEnd_[p]: the end of the run
  // of equal pixels that holds p; opaqueFrom_[p]: opaque pixels among p..width-1;
  // longRunFrom_[p]: the first run of 8 or more equal pixels that starts at or after p;
  // keyFrom_[p]: the first key pixel at or after p (width when there is none).
  std::unique_ptr<std::int32_t[]> runEnd_;
  std::unique_ptr<std::int32_t[]> opaqueFrom_;
  std::unique_ptr<std::int32_t[]> longRunFrom_;
  std::unique_ptr<std::int32_t[]> keyFrom_;
};

// Storage for the edges of one row: edges are carved from blocks one after another and all go
// at once with Reset, which keeps the blocks for the next row.
class EdgeArena {
 public:
  // A new edge, or nullptr when memory runs out (AllocationFailed() is then true for good).
  template <class Edge, class... Args>
  Edge* New(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<Edge>, "arena edges are never destroyed");
    void* place = blocks_.Carve(sizeof(Edge), alignof(Edge));
    if (place == nullptr) return nullptr;
    return new (place) Edge(std::forward<Args>(args)...);
  }
  // Forgets every edge made since the last Reset.
  void Reset() { blocks_.Reset(); }
  bool AllocationFailed() const { return blocks_.AllocationFailed(); }

 private:
  BlockArena blocks_{64 * 1024, 4 * 1024 * 1024};
};

// An edge that stands for one stream record over `length` pixels from its source position.
class RecordEdge : public SearchEdge {
 public:
  Opcode kind = Opcode::TransparentRun;  // TransparentRun, SolidRun, LiteralRun or MaskedRun
  std::int32_t length = 0;
  bool extendable = false;  // whether Extend may offer a longer variant

 protected:
  RecordEdge(Opcode recordKind, std::int32_t pixels, std::int32_t edgeCost, SearchNode* source,
             SearchNode* target, bool canExtend)
      : SearchEdge(edgeCost, source, target),
        kind(recordKind),
        length(pixels),
        extendable(canExtend) {}
  ~RecordEdge() = default;
};

// ---- The graph of a row under a cost model.
//
// A cost model is a struct of the four record prices, all small non-negative integers:
//   static std::int32_t Transparent(std::int32_t length);
//   static std::int32_t Solid(std::int32_t length);
//   static std::int32_t Literal(std::int32_t length);
//   static std::int32_t Masked(std::int32_t length, std::int32_t opaque);
// and static constexpr bool kReservedIsHeight: whether the stream prefix's reserved word
// carries the image height (else 0). The encoders differ only in their model; the nodes, edges
// and EncodeRows below are instantiated once per model.

template <class Cost>
class RowContext;

// Position `position` of the row, the boundary before pixel `position`; position width ends
// every path.
template <class Cost>
class RowNode : public SearchNode {
 public:
  std::int32_t position = 0;

  EdgeList Expand(SearchContext* context) override;
  bool IsFinal(SearchContext* context) override;
};

// A candidate record priced by the cost model; a LiteralRun or a MaskedRun that loses may offer
// a longer variant of itself.
template <class Cost>
class RowEdge : public RecordEdge {
 public:
  RowEdge(Opcode recordKind, std::int32_t pixels, std::int32_t edgeCost, SearchNode* source,
          SearchNode* target, bool canExtend)
      : RecordEdge(recordKind, pixels, edgeCost, source, target, canExtend) {}

  SearchEdge* Extend(SearchContext* context) override;
};

// One image's encoding state, the context of every search operation: the row and its measures,
// one node per position, and where the row's edges and list cells come from.
template <class Cost>
class RowContext : public SearchContext, public RowPixels {
 public:
  CellPool<SearchEdge> cellPool;  // declared before the nodes, whose lists use it
  EdgeArena edges;
  std::unique_ptr<RowNode<Cost>[]> nodes;  // width + 1 nodes, node i for position i

  RowNode<Cost>& NodeAt(std::int32_t position) { return nodes[position]; }
  bool AllocationFailed() const { return cellPool.AllocationFailed() || edges.AllocationFailed(); }
};

template <class Cost>
std::int32_t PositionOf(const SearchNode* node) {
  return static_cast<const RowNode<Cost>*>(node)->position;
}

// The stream under construction. Capacity grows geometrically; `size` bytes are in use.
struct ByteBuffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::uint64_t size = 0;
  std::uint64_t capacity = 0;

  // Sets the size, keeping the contents. Failures leave the buffer unchanged: kTooLarge for a
  // size past what a 32-bit stream length can count, kOutOfMemory.
  Status Resize(std::uint64_t newSize);
  // Hands the bytes over, trimmed to `size` when memory allows; the buffer is then empty.
  std::unique_ptr<std::uint8_t[]> Detach();
};

// ---- Candidates, the same under every cost model.

// The candidate records from `node`, each put at the front (so the last made comes first).
template <class Cost>
EdgeList ExpandCandidates(RowContext<Cost>& context, RowNode<Cost>& node) {
  EdgeList candidates(&context.cellPool);
  const std::int32_t p = node.position;
  const std::int32_t rest = context.width - p;
  // A failed allocation drops the candidate; EncodeRows sees it in AllocationFailed().
  const auto add = [&](Opcode kind, std::int32_t length, std::int32_t cost) {
    auto* edge = context.edges.template New<RowEdge<Cost>>(
        kind, length, cost, &node, &context.NodeAt(p + length), length < kMaxRecordPixels);
    if (edge != nullptr) (void)candidates.PushFront(edge);
  };
  if (context.IsKey(p)) {
    const std::int32_t length = std::min(context.RunLength(p, rest), kMaxRecordPixels);
    add(Opcode::TransparentRun, length, Cost::Transparent(length));
    if (length >= 8) return candidates;
  } else {
    const std::int32_t run = context.RunLength(p, rest);
    if (run >= 4) {
      const std::int32_t length = std::min(run, kMaxRecordPixels);
      add(Opcode::SolidRun, length, Cost::Solid(length));
    }
    const std::int32_t literal = context.LiteralLengthUpTo(p, rest, kMaxRecordPixels);
    if (literal >= 4) add(Opcode::LiteralRun, literal, Cost::Literal(literal));
  }
  const std::int32_t masked = context.MaskedLengthUpTo(p, rest, kMaxRecordPixels);
  add(Opcode::MaskedRun, masked, Cost::Masked(masked, context.OpaqueCount(p, masked)));
  return candidates;
}

// A LiteralRun from the same start that also takes the literal stretch after `edge`.
template <class Cost>
SearchEdge* ExtendLiteral(RowContext<Cost>& context, const RowEdge<Cost>& edge) {
  if (!edge.extendable) return nullptr;
  const std::int32_t q = PositionOf<Cost>(edge.to);
  if (context.IsKey(q)) return nullptr;
  const std::int32_t add =
      context.LiteralLengthUpTo(q, context.width - q, kMaxRecordPixels - edge.length);
  if (add <= 0) return nullptr;
  const std::int32_t length = edge.length + add;
  return context.edges.template New<RowEdge<Cost>>(
      Opcode::LiteralRun, length, Cost::Literal(length), edge.from, &context.NodeAt(q + add),
      length < kMaxRecordPixels);
}

// A MaskedRun from the same start that also takes the masked stretch after `edge`, or the run
// of 8 or more key pixels there, which ends the record: trailing key pixels take no mask bytes
// and no drawing work, so that record is priced as one over the old length holding all its
// opaque pixels.
template <class Cost>
SearchEdge* ExtendMasked(RowContext<Cost>& context, const RowEdge<Cost>& edge) {
  const std::int32_t q = PositionOf<Cost>(edge.to);
  if (!edge.extendable || q == context.width) return nullptr;
  const std::int32_t s = PositionOf<Cost>(edge.from);
  const std::int32_t room = kMaxRecordPixels - edge.length;
  if (!context.IsKey(q) || context.RunLength(q, context.width - q) < 8) {
    const std::int32_t add = context.MaskedLengthUpTo(q, context.width - q, room);
    const std::int32_t length = edge.length + add;
    return context.edges.template New<RowEdge<Cost>>(
        Opcode::MaskedRun, length, Cost::Masked(length, context.OpaqueCount(s, length)), edge.from,
        &context.NodeAt(q + add), length < kMaxRecordPixels);
  }
  const std::int32_t add = std::min(context.RunLength(q, context.width - q), room);
  const std::int32_t length = edge.length + add;
  return context.edges.template New<RowEdge<Cost>>(
      Opcode::MaskedRun, length, Cost::Masked(edge.length, context.OpaqueCount(s, length)),
      edge.from, &context.NodeAt(q + add), false);
}

template <class Cost>
EdgeList RowNode<Cost>::Expand(SearchContext* context) {
  return ExpandCandidates(*static_cast<RowContext<Cost>*>(context), *this);
}

template <class Cost>
bool RowNode<Cost>::IsFinal(SearchContext* context) {
  return position == static_cast<RowContext<Cost>*>(context)->width;
}

template <class Cost>
SearchEdge* RowEdge<Cost>::Extend(SearchContext* context) {
  auto& row = *static_cast<RowContext<Cost>*>(context);
  if (kind == Opcode::LiteralRun) return ExtendLiteral(row, *this);
  if (kind == Opcode::MaskedRun) return ExtendMasked(row, *this);
  return nullptr;
}

// ---- Emitting a row.

// The record of `edge` written at `destination`, or only measured when it is null; its size.
template <class Cost>
std::size_t WriteRecord(const RowContext<Cost>& context, const RecordEdge& edge,
                        std::uint8_t* destination) {
  return context.WriteRecordAt(edge.kind, PositionOf<Cost>(edge.from), edge.length, destination);
}

// Writes the records of the best path into `position`, left to right, and sets `end` to the
// write position after them. `pending` counts the bytes of records right of `position` still
// to be written. The buffer (which ends with EndOfImage) grows once, by the path's bytes +
// pending + 1; the first record overwrites that EndOfImage; when pending is 0 (a whole row)
// EndOfRow and EndOfImage follow. Walks the path twice instead of recursing along it.
// Failures, after which the buffer is unchanged: the buffer's (kTooLarge, kOutOfMemory), and
// kInvalidArgument when the search left a position on the path unreached.
template <class Cost>
Status EmitRow(ByteBuffer& buffer, RowContext<Cost>& context, std::int32_t position,
               std::uint64_t pending, std::uint64_t& end) {
  std::uint64_t pathBytes = 0;
  for (std::int32_t p = position; p != 0;) {
    const auto* edge = static_cast<const RecordEdge*>(context.NodeAt(p).bestEdge);
    if (edge == nullptr || PositionOf<Cost>(edge->from) >= p) {
      return Status::Format(StatusCode::kInvalidArgument, "no path reaches position %d",
                            static_cast<int>(p));
    }
    pathBytes += WriteRecord(context, *edge, nullptr);
    p = PositionOf<Cost>(edge->from);
  }
  if (buffer.size == 0) return Status(StatusCode::kInvalidArgument, "the stream has no end");
  const std::uint64_t start = buffer.size - 1;
  if (Status grown = buffer.Resize(buffer.size + pathBytes + pending + 1); !grown) return grown;
  std::uint64_t at = start + pathBytes;
  for (std::int32_t p = position; p != 0;) {
    const auto* edge = static_cast<const RecordEdge*>(context.NodeAt(p).bestEdge);
    at -= WriteRecord(context, *edge, nullptr);
    WriteRecord(context, *edge, buffer.data.get() + at);
    p = PositionOf<Cost>(edge->from);
  }
  end = start + pathBytes;
  if (pending == 0) {
    buffer.data[end] = OpcodeByte(Opcode::EndOfRow);
    buffer.data[end + 1] = OpcodeByte(Opcode::EndOfImage);
    end += 2;
  }
  return Status();
}

// Empties every node's recorded edges and resets cost, bestEdge and position; the row's edges
// go with the arena.
template <class Cost>
void ResetNodes(RowContext<Cost>& context) {
  for (std::int32_t i = 0; i <= context.width; ++i) {
    RowNode<Cost>& node = context.NodeAt(i);
    node.recordedEdges.Clear();
    node.cost = 0;
    node.bestEdge = nullptr;
    node.position = i;
  }
  context.edges.Reset();
  context.cellPool.Rewind();
}

// The node array for a row of `width` pixels, its lists drawing on `pool`; none when memory
// runs out.
template <class Cost>
std::unique_ptr<RowNode<Cost>[]> NewNodes(std::int32_t width, CellPool<SearchEdge>* pool) {
  if (alloc_detail::ShouldFail()) return nullptr;
  std::unique_ptr<RowNode<Cost>[]> nodes(new (std::nothrow)
                                             RowNode<Cost>[static_cast<std::size_t>(width) + 1]);
  if (!nodes) return nullptr;
  for (std::int32_t i = 0; i <= width; ++i) {
    nodes[i].position = i;
    nodes[i].recordedEdges.SetPool(pool);
  }
  return nodes;
}

// Encodes `height` rows of `width` pixels (row r at pixels + r * stride, `bytesPerPixel` bytes
// per pixel) with the color key (NoColorKey for none), choosing each row's records with the
// search over the row's graph priced by Cost. Under a model with kReservedIsHeight the prefix's
// reserved word holds the height; otherwise it is 0. The stream is none when the image cannot be
// encoded: bad arguments, a row wider than kMaxOptimizedRowWidth, a stream longer than 32 bits can
// count, or exhausted memory.
template <class Cost>
[[nodiscard]] EncodedStream
    EncodeRows(const std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width,
               std::int32_t height, std::int32_t bytesPerPixel, std::uint32_t colorKey) {
  EncodedStream result;
  const auto fail = [&result](Status status) {
    result.status = status;
    return std::move(result);
  };
  if (width < 0 || height < 0 || (bytesPerPixel != 1 && bytesPerPixel != 3) ||
      (pixels == nullptr && width > 0 && height > 0)) {
    return fail(Status(StatusCode::kInvalidArgument, "not an image the encoder can read"));
  }
  if (width > kMaxOptimizedRowWidth) {
    return fail(Status::Format(StatusCode::kTooLarge,
                               "rows of %d pixels; the optimizing encoders take at most %d",
                               static_cast<int>(width), static_cast<int>(kMaxOptimizedRowWidth)));
  }
  const Status noMemory(StatusCode::kOutOfMemory);

  RowContext<Cost> context;
  if (!context.Init(width, bytesPerPixel, colorKey)) return fail(noMemory);
  context.nodes = NewNodes<Cost>(width, &context.cellPool);
  if (!context.nodes) return fail(noMemory);

  ByteBuffer buffer;
  if (Status made = buffer.Resize(kStreamPrefixSize + 1); !made) return fail(made);
  // A model whose prefix carries the height holds the width in streamSize until the length
  // replaces it.
  StoreU32(buffer.data.get(), Cost::kReservedIsHeight ? static_cast<std::uint32_t>(width) : 0);
  StoreU32(buffer.data.get() + 4, Cost::kReservedIsHeight ? static_cast<std::uint32_t>(height) : 0);
  buffer.data[kStreamPrefixSize] = OpcodeByte(Opcode::EndOfImage);

  const std::uint8_t* row = pixels;
  for (std::int32_t y = 0; y < height; ++y) {
    context.LoadRow(row);
    SearchNode* last = FindBestPath(&context, &context.NodeAt(0));
    if (last == nullptr || context.AllocationFailed()) return fail(noMemory);
    std::uint64_t end = 0;
    if (Status emitted = EmitRow(buffer, context, width, 0, end); !emitted) return fail(emitted);
    ResetNodes(context);
    if (y + 1 < height) row += stride;
  }
  StoreU32(buffer.data.get(), static_cast<std::uint32_t>(buffer.size));
  result.size = static_cast<std::uint32_t>(buffer.size);
  result.data = buffer.Detach();
  return result;
}

}  // namespace picopak
