// The row encoder shared by the two optimizing encoders (EncodeSmall, EncodeForDecode).
//
// Each row is a graph: positions 0..width between pixels are nodes, a candidate record that
// starts at p and covers n pixels is an edge p -> p + n priced by the encoder's cost model, and
// the best-path search picks a cheap sequence of records from 0 to width, which EmitRow writes
// out. Which candidates exist, and how follow-ups lengthen them, is the same for both encoders
// and lives here; each encoder only brings its cost model, the prices of the four records.
//
// The graph is plain arrays: per node one 16-byte record of its cost, best edge, newest recorded
// edge and a cursor for Improve's walk; per edge a 16-byte record whose recorded edges are
// chained through the edges themselves. The search and the segment measures it calls are
// compiled into one function per cost model. The search runs over it through the template of
// best_path.h, so the order of everything, and with it every chosen path, is that of FindBestPath
// over virtual nodes.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "picopak/common/alloc.h"
#include "picopak/common/image_view.h"
#include "picopak/common/pod_array.h"
#include "picopak/common/status.h"
#include "picopak/sprite/best_path.h"
#include "picopak/sprite/bit_counts.h"
#include "picopak/sprite/row_bands.h"
#include "picopak/sprite/sprite_stream.h"
#include "picopak/sprite/stream_encoders.h"

namespace picopak {

// Widest row the optimizing encoders accept: any path's cost (at most 31 per pixel) must fit
// the search's signed 32-bit costs. It also leaves room for a position plus a record's 255
// pixels in 32 bits.
inline constexpr std::int32_t kMaxOptimizedRowWidth = INT32_MAX / 32;

// The row being encoded, its color key, and the segment measures over it. Positions at or
// beyond the width hold no pixel: such a position counts as a key pixel only without a key.
// The measures read bit masks made once per row: key pixels, pixels equal to the next one,
// starts of runs of 8 or more equal pixels, and opaque pixels before each word.
class RowPixels {
 public:
  std::int32_t bytesPerPixel = 0;  // 1 or 3
  std::int32_t width = 0;

  RowPixels() = default;
  RowPixels(const RowPixels&) = delete;
  RowPixels& operator=(const RowPixels&) = delete;

  // Prepares for rows of `rowWidth` (0 to kMaxOptimizedRowWidth) pixels of `pixelBytes` (1 or
  // 3) bytes with the 32-bit color key (NoColorKey for none). False for other sizes, or when
  // memory runs out.
  [[nodiscard]] bool Init(std::int32_t rowWidth, std::int32_t pixelBytes, std::uint32_t colorKey);
  // Makes `rowStart` (width * bytesPerPixel bytes) the current row. Bytes up to `readable`
  // (null: the row's end) may be read past the row, so that its end is judged in whole words.
  void LoadRow(const std::uint8_t* rowStart, const std::uint8_t* readable = nullptr);

  // Segment measures. p is a position 0..width, limit the pixels that may be looked at
  // (at most width - p). None of them is capped at the record limit of 255.
  bool IsKey(std::int32_t p) const {
    if (p < 0 || p >= width) return !hasKey_;
    return (key_[p >> 6] >> (p & 63)) & 1;
  }
  // Pixels from p on equal to the pixel at p, at most limit; 0 when limit <= 0.
  std::int32_t RunLength(std::int32_t p, std::int32_t limit) const {
    return RunLengthUpTo(p, limit, limit);
  }
  // min(RunLength(p, limit), cap), looking at no more than cap pixels.
  std::int32_t RunLengthUpTo(std::int32_t p, std::int32_t limit, std::int32_t cap) const {
    const std::int32_t most = std::min(limit, cap);
    if (most <= 0) return limit <= 0 ? 0 : most;
    // Past the row every position holds the same (absent) pixel.
    if (p < 0 || p >= width) return most;
    return RunEnd(p, static_cast<std::int64_t>(p) + most) - p;
  }
  // Positions p..p+n-1 that are not key pixels.
  std::int32_t OpaqueCount(std::int32_t p, std::int32_t n) const {
    if (n <= 0 || p < 0) return 0;
    if (static_cast<std::int64_t>(p) + n <= width) return OpaqueBefore(p + n) - OpaqueBefore(p);
    return OpaqueCountPastRow(p, n);
  }
  // The stretch from p worth a LiteralRun: it ends before a key pixel, before a run of 8 or
  // more equal pixels, or at the limit; one of fewer than 4 pixels in front of a run of 8 or
  // more opaque pixels takes the run's first pixels to reach 4. 0 when p is a key pixel.
  std::int32_t LiteralLength(std::int32_t p, std::int32_t limit) const;
  // The first run from p, then whole runs of fewer than 8 equal pixels (key or not), up to the
  // limit.
  std::int32_t MaskedLength(std::int32_t p, std::int32_t limit) const;

  // min(LiteralLength(p, limit), cap) and min(MaskedLength(p, limit), cap), looking at no more
  // than cap pixels. Both stretches grow run by run from the end of the run at p; past the row
  // every position repeats the same absence, so there they take the whole limit.
  std::int32_t LiteralLengthUpTo(std::int32_t p, std::int32_t limit, std::int32_t cap) const {
    if (IsKey(p) || limit <= 0) return 0;
    if (p < 0 || p >= width) return std::min(limit, cap);
    return LiteralAfterRun(p, limit, cap, RunEnd(p, std::min<std::int64_t>(limit, cap) + p));
  }
  std::int32_t MaskedLengthUpTo(std::int32_t p, std::int32_t limit, std::int32_t cap) const {
    if (limit <= 0) return 0;
    if (p < 0 || p >= width) return std::min(limit, cap);
    return MaskedAfterRun(p, limit, cap, RunEnd(p, std::min<std::int64_t>(limit, cap) + p));
  }

  // Writes the record `kind` (an Opcode 0..3) over the n pixels from position p at
  // `destination`, or only measures it when destination is null; returns its size in bytes.
  // Unassigned bytes (the fourth value byte of a 24-bit SolidRun) are 0.
  std::size_t WriteRecordAt(Opcode kind, std::int32_t p, std::int32_t n,
                            std::uint8_t* destination) const;

 protected:
  // LiteralLengthUpTo and MaskedLengthUpTo of a position p inside the row (for literals not a
  // key pixel; limit > 0) whose run ends at s = RunEnd(p, p + min(limit, cap)). Every run after
  // that one is whole (it starts where the previous one ends), so the masks tell at once where
  // growth stops: at the next run of 8 or more equal pixels that fits the limit, or (literal
  // only) at the next key pixel, or at the limit. Nothing past p + cap can change a result
  // capped at cap, so the searches stop there.
  std::int32_t LiteralAfterRun(std::int32_t p, std::int32_t limit, std::int32_t cap,
                               std::int64_t s) const {
    const std::int64_t stop = static_cast<std::int64_t>(p) + limit;
    const std::int64_t bound = std::min<std::int64_t>(stop, static_cast<std::int64_t>(p) + cap);
    const std::int32_t whole = std::min(limit, cap);
    if (s >= bound) return whole;
    // The first key pixel or start of a long run: the stretch ends there, except before a long
    // run that does not fit the limit, where it runs on to the next key pixel.
    const std::int64_t t = NextSetBit(literalStop_.get(), literalStopWord_.get(), s, bound);
    if (t >= bound) return whole;
    std::int64_t end = t;
    const bool keyAtT = Bit(key_.get(), t);
    if (!keyAtT && t + 8 > stop) {
      end = NextSetBit(key_.get(), t + 1, bound);  // bound < t + 8: a few pixels
      if (end >= bound) return whole;
    }
    std::int64_t total = end - p;
    // A short stretch before a run of 8 or more opaque pixels takes its first pixels.
    if (end == t && !keyAtT && total < 4) total = 4;
    return static_cast<std::int32_t>(std::min<std::int64_t>(total, cap));
  }
  std::int32_t MaskedAfterRun(std::int32_t p, std::int32_t limit, std::int32_t cap,
                              std::int64_t s) const {
    const std::int64_t stop = static_cast<std::int64_t>(p) + limit;
    const std::int64_t bound = std::min<std::int64_t>(stop, static_cast<std::int64_t>(p) + cap);
    if (s < bound) {
      const std::int64_t longRun = NextSetBit(longStart_.get(), longStartWord_.get(), s, bound);
      if (longRun < bound && longRun + 8 <= stop) return static_cast<std::int32_t>(longRun - p);
    }
    return std::min(limit, cap);
  }
  // Where the run at p (inside the row) ends: the first position after it, or `bound` when the
  // run reaches it.
  std::int64_t RunEnd(std::int32_t p, std::int64_t bound) const {
    std::int64_t q = p;
    for (;;) {
      // The first pixel from q on that differs from its successor ends the run (the row's last
      // pixel has no equal successor).
      const std::uint64_t ends = ~next_[static_cast<std::size_t>(q >> 6)] >> (q & 63);
      if (ends != 0) return std::min<std::int64_t>(q + std::countr_zero(ends) + 1, bound);
      q = (q | 63) + 1;
      if (q >= bound) return bound;
    }
  }

 private:
  static bool Bit(const std::uint64_t* bits, std::int64_t p) {
    return (bits[static_cast<std::size_t>(p >> 6)] >> (p & 63)) & 1;
  }
  // The first position from s on, before `bound`, whose bit is set in `bits`; else `bound`.
  std::int64_t NextSetBit(const std::uint64_t* bits, std::int64_t s, std::int64_t bound) const {
    bound = std::min<std::int64_t>(bound, width);
    if (s >= bound) return bound;
    std::size_t w = static_cast<std::size_t>(s >> 6);
    std::uint64_t word = bits[w] & (~std::uint64_t{0} << (s & 63));
    for (;;) {
      if (word != 0) {
        return std::min<std::int64_t>(static_cast<std::int64_t>(w) * 64 + std::countr_zero(word),
                                      bound);
      }
      if (static_cast<std::int64_t>(++w) * 64 >= bound) return bound;
      word = bits[w];
    }
  }
  // The same, where `nextWord` (of `bits`) leads past words without a set bit in one step,
  // which pays where the search may run on over several words.
  std::int64_t NextSetBit(const std::uint64_t* bits, const std::int32_t* nextWord, std::int64_t s,
                          std::int64_t bound) const {
    bound = std::min<std::int64_t>(bound, width);
    if (s >= bound) return bound;
    std::size_t w = static_cast<std::size_t>(s >> 6);
    std::uint64_t word = bits[w] & (~std::uint64_t{0} << (s & 63));
    if (word == 0) {
      // w + 1 <= words_ - 1, since s lies in the row; a word index past the row is beyond
      // bound, so no word there is read.
      w = static_cast<std::size_t>(nextWord[w + 1]);
      if (static_cast<std::int64_t>(w) * 64 >= bound) return bound;
      word = bits[w];
    }
    return std::min<std::int64_t>(static_cast<std::int64_t>(w) * 64 + std::countr_zero(word),
                                  bound);
  }
  // Opaque pixels before position x (0..width): the count before x's group of 8, and the
  // opaque pixels of that group before x.
  std::int32_t OpaqueBefore(std::int32_t x) const {
    const std::size_t group = static_cast<std::size_t>(x) >> 3;
    const auto keyByte = static_cast<std::uint32_t>(key_[group >> 3] >> ((group & 7) * 8)) & 0xFF;
    const std::uint32_t before = (1u << (x & 7)) - 1;
    return opaqueBefore_[group] + kBitsSet[~keyByte & before];
  }
  std::int32_t OpaqueCountPastRow(std::int32_t p, std::int32_t n) const;
  // The 8 opaque bits of the pixels from x on (bits past the row are set).
  std::uint32_t OpaqueByte(std::int32_t x) const;
  // The last opaque position in [p, end), or -1.
  std::int32_t LastOpaque(std::int32_t p, std::int32_t end) const;

  const std::uint8_t* row_ = nullptr;
  bool hasKey_ = false;
  std::uint32_t keyValue_ = 0;  // the key's low bytes as a pixel value, or one no pixel has
  std::size_t words_ = 0;
  std::unique_ptr<std::uint64_t[]> key_;          // bit p: pixel p is the key
  std::unique_ptr<std::uint64_t[]> literalStop_;  // key_ | longStart_: where literals stop
  std::unique_ptr<std::uint64_t[]> next_;         // bit p: pixel p equals pixel p + 1
  std::unique_ptr<std::uint64_t[]> longStart_;    // bit p: a run of 8 or more equal pixels starts
  // For literalStop_ and longStart_, per word w: the first word from w on with a set bit, else
  // words_.
  std::unique_ptr<std::int32_t[]> literalStopWord_;
  std::unique_ptr<std::int32_t[]> longStartWord_;
  std::unique_ptr<std::int32_t[]> opaqueBefore_;  // per group of 8: opaque pixels before it
};

// ---- The graph of a row under a cost model.
//
// A cost model is a struct of the four record prices, all small non-negative integers:
//   static std::int32_t Transparent(std::int32_t length);
//   static std::int32_t Solid(std::int32_t length);
//   static std::int32_t Literal(std::int32_t length);
//   static std::int32_t Masked(std::int32_t length, std::int32_t opaque);
// and static constexpr bool kReservedIsHeight: whether the stream prefix's reserved word
// carries the image height (else 0). The encoders differ only in their model; the graph and
// EncodeRows below are instantiated once per model.

// A candidate record: `length` pixels from position `from`, so it ends at from + length.
struct RowEdge {
  std::int32_t cost;
  std::int32_t from;
  std::int32_t nextRecorded;  // the edge recorded on `from` before this one, or -1
  std::uint8_t kind;          // an Opcode: TransparentRun, SolidRun, LiteralRun or MaskedRun
  std::uint8_t length;        // 1..255
  bool extendable;            // whether Extend may offer a longer variant
};

// A stack of edge numbers over an array the graph keeps from row to row.
class EdgeStack {
 public:
  explicit EdgeStack(PodArray<std::int32_t>& items, bool& failed) : items_(items), failed_(failed) {
    items_.Clear();
  }
  [[nodiscard]] bool PushFront(std::int32_t edge) {
    if (items_.Push(edge)) return true;
    failed_ = true;
    return false;
  }
  std::int32_t PopFront() { return items_.Empty() ? -1 : items_.Pop(); }

 private:
  PodArray<std::int32_t>& items_;
  bool& failed_;
};

// The graph of one row at a time, in the shape the search template of best_path.h asks for.
// Nodes are positions, edges are numbers into the row's edge records.
template <class Cost>
class RowGraph : public RowPixels {
 public:
  using Node = std::int32_t;
  using Edge = std::int32_t;
  static constexpr Node kNoNode = -1;
  static constexpr Edge kNoEdge = -1;

  // As RowPixels::Init, with the node arrays.
  [[nodiscard]] bool Prepare(std::int32_t rowWidth, std::int32_t pixelBytes,
                             std::uint32_t colorKey);
  // Searches the current row (LoadRow) for its best path. False when memory ran out.
  [[nodiscard]] bool Search();
  // Forgets the row's search: the edges and what they left in the nodes they touched.
  void ResetRow();

  const RowEdge& EdgeAt(Edge edge) const { return edges_[static_cast<std::size_t>(edge)]; }
  // Edges the current row's search has made.
  std::size_t EdgeCount() const { return edges_.Size(); }

  // The graph interface of the search.
  std::int32_t NodeCost(Node node) const { return nodes_[node].cost; }
  void SetNodeCost(Node node, std::int32_t cost) { nodes_[node].cost = cost; }
  Edge BestEdge(Node node) const { return nodes_[node].best; }
  void SetBestEdge(Node node, Edge edge) { nodes_[node].best = edge; }
  std::int32_t EdgeCost(Edge edge) const { return EdgeAt(edge).cost; }
  Node From(Edge edge) const { return EdgeAt(edge).from; }
  Node To(Edge edge) const { return EdgeAt(edge).from + EdgeAt(edge).length; }
  void Record(Edge edge) {
    RowEdge& record = edges_[static_cast<std::size_t>(edge)];
    record.nextRecorded = nodes_[record.from].recorded;
    nodes_[record.from].recorded = edge;
  }
  void BeginRecorded(Node node) { nodes_[node].cursor = nodes_[node].recorded; }
  Edge NextRecorded(Node node) {
    const Edge edge = nodes_[node].cursor;
    if (edge != kNoEdge) nodes_[node].cursor = EdgeAt(edge).nextRecorded;
    return edge;
  }
  bool IsFinal(Node node) const { return node == width; }
  EdgeStack Expand(Node node);
  // Only LiteralRuns and MaskedRuns shorter than a record's limit are made extendable.
  Edge Extend(Edge edge) {
    const RowEdge& record = EdgeAt(edge);
    if (!record.extendable) return kNoEdge;
    if (record.kind == static_cast<std::uint8_t>(Opcode::LiteralRun)) return ExtendLiteral(record);
    return ExtendMasked(record);
  }
  EdgeStack DisplacedStack(Edge) { return EdgeStack(displaced_, failed_); }

 private:
  // A new edge record; kNoEdge (and failed_) when memory runs out.
  Edge NewEdge(Opcode kind, std::int32_t from, std::int32_t length, std::int32_t cost,
               bool extendable);
  // Follow-ups take the edge by value: a new edge may move the records.
  Edge ExtendLiteral(RowEdge edge);
  Edge ExtendMasked(RowEdge edge);

  // What the search keeps per position, together so that one cache line serves a visit.
  struct NodeState {
    std::int32_t cost;
    Edge best;      // kNoEdge: not reached
    Edge recorded;  // newest recorded edge, or kNoEdge
    Edge cursor;    // Improve's place in the node's recorded edges
  };

  std::unique_ptr<NodeState[]> nodes_;
  PodArray<RowEdge> edges_;
  PodArray<std::int32_t> candidates_;
  PodArray<std::int32_t> displaced_;
  BasicNodeHeap<Node, kNoNode> open_;
  BasicNodeHeap<Node, kNoNode> finished_;
  bool failed_ = false;
};

template <class Cost>
bool RowGraph<Cost>::Prepare(std::int32_t rowWidth, std::int32_t pixelBytes,
                             std::uint32_t colorKey) {
  if (!Init(rowWidth, pixelBytes, colorKey)) return false;
  const std::size_t nodes = static_cast<std::size_t>(rowWidth) + 1;
  nodes_ = AllocArray<NodeState>(nodes);
  if (!nodes_) return false;
  std::fill_n(nodes_.get(), nodes, NodeState{0, kNoEdge, kNoEdge, kNoEdge});
  return edges_.Reserve(nodes);
}

template <class Cost>
[[gnu::flatten]] bool RowGraph<Cost>::Search() {
  nodes_[0].cost = 0;
  open_.Clear();
  finished_.Clear();
  const Node last = SearchBestPath(*this, 0, open_, finished_);
  return last != kNoNode && !failed_;
}

template <class Cost>
void RowGraph<Cost>::ResetRow() {
  // Every reached node is the target of an edge, every node with recorded edges a source.
  for (std::size_t i = 0; i < edges_.Size(); ++i) {
    const RowEdge& edge = edges_[i];
    nodes_[edge.from + edge.length].best = kNoEdge;
    nodes_[edge.from].recorded = kNoEdge;
  }
  edges_.Clear();
}

template <class Cost>
typename RowGraph<Cost>::Edge RowGraph<Cost>::NewEdge(Opcode kind, std::int32_t from,
                                                      std::int32_t length, std::int32_t cost,
                                                      bool extendable) {
  if (edges_.Size() >= static_cast<std::size_t>(INT32_MAX) ||
      !edges_.Push(RowEdge{cost, from, kNoEdge, static_cast<std::uint8_t>(kind),
                           static_cast<std::uint8_t>(length), extendable})) {
    failed_ = true;
    return kNoEdge;
  }
  return static_cast<Edge>(edges_.Size() - 1);
}

// The candidate records from position p, each put at the front (so the last made comes first).
template <class Cost>
EdgeStack RowGraph<Cost>::Expand(Node p) {
  EdgeStack candidates(candidates_, failed_);
  const std::int32_t rest = width - p;
  // A failed allocation drops the candidate; Search reports it.
  const auto add = [&](Opcode kind, std::int32_t length, std::int32_t cost) {
    const bool extendable =
        (kind == Opcode::LiteralRun || kind == Opcode::MaskedRun) && length < kMaxRecordPixels;
    const Edge edge = NewEdge(kind, p, length, cost, extendable);
    if (edge != kNoEdge) (void)candidates.PushFront(edge);
  };
  // The run at p, measured once for every candidate (p < width: the final node is not expanded).
  const std::int32_t run =
      static_cast<std::int32_t>(RunEnd(p, p + std::min(rest, kMaxRecordPixels)) - p);
  if (IsKey(p)) {
    add(Opcode::TransparentRun, run, Cost::Transparent(run));
    if (run >= 8) return candidates;
  } else {
    if (run >= 4) add(Opcode::SolidRun, run, Cost::Solid(run));
    const std::int32_t literal = LiteralAfterRun(p, rest, kMaxRecordPixels, p + run);
    if (literal >= 4) add(Opcode::LiteralRun, literal, Cost::Literal(literal));
  }
  const std::int32_t masked = MaskedAfterRun(p, rest, kMaxRecordPixels, p + run);
  add(Opcode::MaskedRun, masked, Cost::Masked(masked, OpaqueCount(p, masked)));
  return candidates;
}

// A LiteralRun from the same start that also takes the literal stretch after `edge`.
template <class Cost>
typename RowGraph<Cost>::Edge RowGraph<Cost>::ExtendLiteral(RowEdge edge) {
  const std::int32_t q = edge.from + edge.length;
  if (IsKey(q)) return kNoEdge;
  const std::int32_t add = LiteralLengthUpTo(q, width - q, kMaxRecordPixels - edge.length);
  if (add <= 0) return kNoEdge;
  const std::int32_t length = edge.length + add;
  return NewEdge(Opcode::LiteralRun, edge.from, length, Cost::Literal(length),
                 length < kMaxRecordPixels);
}

// A MaskedRun from the same start that also takes the masked stretch after `edge`, or the run
// of 8 or more key pixels there, which ends the record: trailing key pixels take no mask bytes
// and no drawing work, so that record is priced as one over the old length holding all its
// opaque pixels.
template <class Cost>
typename RowGraph<Cost>::Edge RowGraph<Cost>::ExtendMasked(RowEdge edge) {
  const std::int32_t q = edge.from + edge.length;
  if (q == width) return kNoEdge;
  const std::int32_t s = edge.from;
  const std::int32_t room = kMaxRecordPixels - edge.length;
  if (!IsKey(q) || RunLengthUpTo(q, width - q, 8) < 8) {
    const std::int32_t add = MaskedLengthUpTo(q, width - q, room);
    const std::int32_t length = edge.length + add;
    return NewEdge(Opcode::MaskedRun, s, length, Cost::Masked(length, OpaqueCount(s, length)),
                   length < kMaxRecordPixels);
  }
  const std::int32_t add = RunLengthUpTo(q, width - q, room);
  const std::int32_t length = edge.length + add;
  return NewEdge(Opcode::MaskedRun, s, length, Cost::Masked(edge.length, OpaqueCount(s, length)),
                 false);
}

// ---- Emitting rows.

// Writes the records of the row's best path, left to right, and EndOfRow at `out`, which has
// room for `room` bytes; sets `written` to the bytes written. Walks the path back from the
// row's end into `path`, then writes it forward. Failures, after which nothing counts as
// written: kTooLarge when the row does not fit `room`, kOutOfMemory, and kInvalidArgument when
// the search left a position on the path unreached.
template <class Cost>
Status EmitRow(const RowGraph<Cost>& graph, PodArray<std::int32_t>& path, std::uint8_t* out,
               std::uint64_t room, std::uint64_t& written) {
  path.Clear();
  for (std::int32_t p = graph.width; p != 0;) {
    const std::int32_t edge = graph.BestEdge(p);
    if (edge == RowGraph<Cost>::kNoEdge || graph.From(edge) >= p) {
      return Status::Format(StatusCode::kInvalidArgument, "no path reaches position %d",
                            static_cast<int>(p));
    }
    if (!path.Push(edge)) return Status(StatusCode::kOutOfMemory);
    p = graph.From(edge);
  }
  // A row that may not fit is measured before anything is written.
  if (room < LargestRow(graph.width, graph.bytesPerPixel)) {
    std::uint64_t bytes = 1;
    for (std::size_t i = 0; i < path.Size(); ++i) {
      const RowEdge& edge = graph.EdgeAt(path[i]);
      bytes += graph.WriteRecordAt(static_cast<Opcode>(edge.kind), edge.from, edge.length, nullptr);
    }
    if (bytes > room) {
      return Status::Format(StatusCode::kTooLarge,
                            "the stream would take more than %llu bytes (4 GiB at most)",
                            static_cast<unsigned long long>(UINT32_MAX));
    }
  }
  std::uint8_t* at = out;
  while (!path.Empty()) {
    const RowEdge& edge = graph.EdgeAt(path.Pop());
    at += graph.WriteRecordAt(static_cast<Opcode>(edge.kind), edge.from, edge.length, at);
  }
  *at++ = OpcodeByte(Opcode::EndOfRow);
  written = static_cast<std::uint64_t>(at - out);
  assert(written <= room && written <= LargestRow(graph.width, graph.bytesPerPixel));
  return Status();
}

// Encodes rows `first` to `end` - 1 of `image` (8 or 24 bits, already checked) with the color
// key (NoColorKey for none), each row's records chosen by the search over its graph priced by
// Cost, and writes them with their EndOfRow bytes at `out`, which has room for `room` bytes;
// sets `written`. Failures: kTooLarge (a row wider than kMaxOptimizedRowWidth, or the rows do
// not fit `room`), kOutOfMemory.
template <class Cost>
Status EncodeRowRange(const ImageView& image, std::uint32_t colorKey, std::int32_t first,
                      std::int32_t end, std::uint8_t* out, std::uint64_t room,
                      std::uint64_t& written) {
  written = 0;
  const std::int32_t width = image.width;
  if (width > kMaxOptimizedRowWidth) {
    return Status::Format(StatusCode::kTooLarge,
                          "rows of %d pixels; the optimizing encoders take at most %d",
                          static_cast<int>(width), static_cast<int>(kMaxOptimizedRowWidth));
  }
  if (first >= end) return Status();
  if (width == 0) {  // every row is its EndOfRow alone
    const std::uint64_t rows = static_cast<std::uint64_t>(end - first);
    if (rows > room) return Status(StatusCode::kTooLarge, "the stream would take more than 4 GiB");
    std::fill_n(out, rows, OpcodeByte(Opcode::EndOfRow));
    written = rows;
    return Status();
  }
  RowGraph<Cost> graph;
  PodArray<std::int32_t> path;
  if (!graph.Prepare(width, image.BytesPerPixel(), colorKey)) {
    return Status(StatusCode::kOutOfMemory);
  }
  const std::uint8_t* readable =
      image.Row(image.height - 1) + static_cast<std::ptrdiff_t>(width) * image.BytesPerPixel();
  std::uint64_t used = 0;
  for (std::int32_t y = first; y < end; ++y) {
    graph.LoadRow(image.Row(y), readable);
    if (!graph.Search()) return Status(StatusCode::kOutOfMemory);
    std::uint64_t rowBytes = 0;
    if (Status emitted = EmitRow(graph, path, out + used, room - used, rowBytes); !emitted) {
      return emitted;
    }
    used += rowBytes;
    graph.ResetRow();
  }
  written = used;
  return Status();
}

// The whole stream of `image` (checked with ValidateView) under Cost, its rows encoded in
// `bands` bands of consecutive rows on as many threads and joined. Under a model with
// kReservedIsHeight the prefix's reserved word holds the height; otherwise it is 0. None when
// the image cannot be encoded: a row wider than kMaxOptimizedRowWidth, a stream longer than 32
// bits can count, or exhausted memory.
template <class Cost>
EncodedStream EncodeRows(const ImageView& image, std::uint32_t colorKey, int bands) {
  return EncodeReservedBands(
      image, Cost::kReservedIsHeight, bands,
      [&image, colorKey](std::int32_t first, std::int32_t end, std::uint8_t* out,
                         std::uint64_t room, std::uint64_t& written) {
        return EncodeRowRange<Cost>(image, colorKey, first, end, out, room, written);
      });
}

}  // namespace picopak
