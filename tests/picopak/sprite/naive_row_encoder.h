// The optimizing encoders as their definitions read: segment measures one pixel at a time
// through PixelSpan, and nodes and edges as virtual SearchNode and SearchEdge classes searched by
// FindBestPath. The row encoder's streams must equal these byte for byte.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "picopak/sprite/best_path.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/pixel_span.h"
#include "picopak/sprite/sprite_stream.h"

namespace picopak::naiverow {

// The segment measures as their definitions read, one pixel at a time through PixelSpan.
struct NaiveMeasures {
  PixelSpan row;
  // An empty span when there is no key. Past the row, At gives an empty span too, so IsKey(width)
  // is true without a key and false with one.
  PixelSpan key;
  std::int32_t width;

  bool IsKey(std::int32_t p) const { return row.At(p).Equals(key); }
  // Counts the pixels equal to pixel p, starting at p, but no more than `limit`. It returns 0 when
  // limit <= 0. Example: for 3,3,3,5 at p = 0 with limit 4, it returns 3.
  std::int32_t RunLength(std::int32_t p, std::int32_t limit) const {
    if (limit <= 0) return 0;
    std::int32_t n = 1;
    while (n < limit && row.At(p + n).Equals(row.At(p))) ++n;
    return n;
  }
  // Counts the non-key pixels in [p, p + n).
  std::int32_t OpaqueCount(std::int32_t p, std::int32_t n) const {
    std::int32_t count = 0;
    for (std::int32_t i = p; i < p + n; ++i) count += IsKey(i) ? 0 : 1;
    return count;
  }
  // Returns 0 on a key pixel. Otherwise it takes whole runs until the next run is 8 or longer, the
  // limit is reached, or the next pixel is the key. Because r never exceeds limit - total, total
  // never passes limit.
  std::int32_t LiteralLength(std::int32_t p, std::int32_t limit) const {
    if (IsKey(p)) return 0;
    std::int32_t total = 0;
    std::int32_t r = RunLength(p, limit);
    for (;;) {
      total += r;
      const std::int32_t q = p + total;
      r = RunLength(q, limit - total);
      if (r >= 8 || total >= limit) break;
      if (IsKey(q)) break;
    }
    // A stretch that stops short of 4 pixels is raised to 4 when the next run reaches that far and
    // the next pixel is not the key. A LiteralRun needs 4 pixels, and 4 <= limit holds here.
    // Example: for 3 followed by eight 5s, total is 1 and r is 8, so total becomes 4.
    if (!IsKey(p + total) && total < 4 && total + r >= 4) total = 4;
    return total;
  }
  // Always takes the first run, even a long one. It then adds whole runs until a run of 8 or more
  // follows or the limit is reached.
  std::int32_t MaskedLength(std::int32_t p, std::int32_t limit) const {
    std::int32_t total = 0;
    std::int32_t r = RunLength(p, limit);
    do {
      total += r;
      r = RunLength(p + total, limit - total);
      if (r >= 8) return total;
    } while (total < limit);
    return total;
  }
};

// Record prices of the two encoders.
struct SizePrices {
  // Four equal opaque pixels cost 6 as a SolidRun, 6 as a LiteralRun and (4 + 7) / 8 + 4 + 4 = 9
  // as a MaskedRun.
  static std::int32_t Transparent(std::int32_t) { return 2; }
  static std::int32_t Solid(std::int32_t) { return 6; }
  static std::int32_t Literal(std::int32_t length) { return length + 2; }
  static std::int32_t Masked(std::int32_t length, std::int32_t opaque) {
    return (length + 7) / 8 + opaque + 4;
  }
};
// For the same four pixels these prices give SolidRun 19, LiteralRun 32 and MaskedRun 46, so the
// SolidRun is cheapest.
struct DecodePrices {
  static std::int32_t Transparent(std::int32_t) { return 14; }
  static std::int32_t Solid(std::int32_t length) { return length + 15; }
  static std::int32_t Literal(std::int32_t length) { return 2 * length + 24; }
  static std::int32_t Masked(std::int32_t length, std::int32_t) { return 5 * length + 26; }
};

// Declared early because the Node and Edge methods cast their context to Row.
template <class Prices>
class Row;

template <class Prices>
class Node : public SearchNode {
 public:
  // The pixel index this node stands for. The node at `width` ends the row.
  std::int32_t position = 0;
  EdgeList Expand(SearchContext* context) override;
  bool IsFinal(SearchContext* context) override;
};

template <class Prices>
class Edge : public SearchEdge {
 public:
  Opcode kind;
  std::int32_t length;
  // Whether Extend may make a longer edge from the same start. Made edges set it only below 255
  // pixels, a record's maximum.
  bool extendable;
  Edge(Opcode k, std::int32_t n, std::int32_t c, SearchNode* f, SearchNode* t, bool e)
      : SearchEdge(c, f, t), kind(k), length(n), extendable(e) {}
  SearchEdge* Extend(SearchContext* context) override;
};

// One row's graph: the measures, a node per position, and every edge made (owned here).
template <class Prices>
class Row : public SearchContext {
 public:
  NaiveMeasures measures;
  // Holds width + 1 nodes and is never resized after construction, so the node pointers held by
  // edges stay valid.
  std::vector<Node<Prices>> nodes;
  std::vector<std::unique_ptr<Edge<Prices>>> edges;

  Row(const std::uint8_t* pixels, std::int32_t b, std::int32_t width, const std::uint8_t* key)
      : measures{PixelSpan(pixels, b, width), key ? PixelSpan(key, b, 1) : PixelSpan(), width},
        nodes(static_cast<std::size_t>(width) + 1) {
    for (std::int32_t i = 0; i <= width; ++i) nodes[i].position = i;
  }
  // Adds an edge from node `from` to node from + length; `edges` owns it, and the returned pointer
  // stays valid as the vector grows.
  Edge<Prices>* Make(Opcode kind, std::int32_t from, std::int32_t length, std::int32_t cost,
                     bool extendable) {
    edges.push_back(std::make_unique<Edge<Prices>>(kind, length, cost, &nodes[from],
                                                   &nodes[from + length], extendable));
    return edges.back().get();
  }
};

// On a key pixel, the edge is a TransparentRun over the key run, at most 255 pixels. A key run of
// 8 or more gets no MaskedRun. On an opaque pixel, a SolidRun is added when the run is 4 or longer
// and a LiteralRun when the literal stretch is 4 or longer. A MaskedRun is added in both cases.
template <class Prices>
EdgeList Node<Prices>::Expand(SearchContext* context) {
  auto& row = *static_cast<Row<Prices>*>(context);
  const NaiveMeasures& m = row.measures;
  EdgeList list;
  const std::int32_t p = position;
  const std::int32_t rest = m.width - p;
  const auto add = [&](Opcode kind, std::int32_t length, std::int32_t cost) {
    (void)list.PushFront(row.Make(kind, p, length, cost, length < 255));
  };
  if (m.IsKey(p)) {
    const std::int32_t length = std::min(m.RunLength(p, rest), 255);
    add(Opcode::TransparentRun, length, Prices::Transparent(length));
    if (length >= 8) return list;
  } else {
    const std::int32_t run = m.RunLength(p, rest);
    if (run >= 4) add(Opcode::SolidRun, std::min(run, 255), Prices::Solid(std::min(run, 255)));
    const std::int32_t literal = std::min(m.LiteralLength(p, rest), 255);
    if (literal >= 4) add(Opcode::LiteralRun, literal, Prices::Literal(literal));
  }
  const std::int32_t masked = std::min(m.MaskedLength(p, rest), 255);
  add(Opcode::MaskedRun, masked, Prices::Masked(masked, m.OpaqueCount(p, masked)));
  return list;
}

template <class Prices>
bool Node<Prices>::IsFinal(SearchContext* context) {
  return position == static_cast<Row<Prices>*>(context)->measures.width;
}

// Makes one longer edge from the same start `s`, capped at 255 pixels. Returns null when the edge
// may not grow.
template <class Prices>
SearchEdge* Edge<Prices>::Extend(SearchContext* context) {
  auto& row = *static_cast<Row<Prices>*>(context);
  const NaiveMeasures& m = row.measures;
  const std::int32_t s = static_cast<Node<Prices>*>(from)->position;
  const std::int32_t q = static_cast<Node<Prices>*>(to)->position;
  if (!extendable) return nullptr;
  if (kind == Opcode::LiteralRun) {
    // A LiteralRun grows only into a non-key pixel, by a further literal stretch.
    if (m.IsKey(q)) return nullptr;
    const std::int32_t t = m.LiteralLength(q, m.width - q);
    if (t <= 0) return nullptr;
    const std::int32_t add = std::min(t, 255 - length);
    const std::int32_t n = length + add;
    return row.Make(Opcode::LiteralRun, s, n, Prices::Literal(n), n < 255);
  }
  if (kind != Opcode::MaskedRun || q == m.width) return nullptr;
  // An opaque pixel, or a key run shorter than 8, extends the mask by another masked stretch.
  if (!m.IsKey(q) || m.RunLength(q, m.width - q) < 8) {
    const std::int32_t add = std::min(m.MaskedLength(q, m.width - q), 255 - length);
    const std::int32_t n = length + add;
    return row.Make(Opcode::MaskedRun, s, n, Prices::Masked(n, m.OpaqueCount(s, n)), n < 255);
  }
  // A key run of 8 or more is taken whole into the mask. The new edge is priced with the old
  // `length` and the opaque count over all n pixels, and it cannot be extended again.
  const std::int32_t add = std::min(m.RunLength(q, m.width - q), 255 - length);
  const std::int32_t n = length + add;
  return row.Make(Opcode::MaskedRun, s, n, Prices::Masked(length, m.OpaqueCount(s, n)), false);
}

// The records of the best path through one row of `width` pixels of `b` bytes (key: the key's
// b bytes, or null), as (kind, length) pairs from left to right.
template <class Prices>
std::vector<std::pair<Opcode, std::int32_t>> BestRecords(const std::uint8_t* pixels, std::int32_t b,
                                                         std::int32_t width,
                                                         const std::uint8_t* key) {
  Row<Prices> row(pixels, b, width, key);
  std::vector<std::pair<Opcode, std::int32_t>> records;
  // With width 0 there is only node 0, and the walk below adds no records.
  if (FindBestPath(&row, &row.nodes[0]) == nullptr) return records;
  // Follows each node's `bestEdge` back from the final node. Inserting at the front leaves the
  // records in left-to-right order.
  for (std::int32_t p = width; p != 0;) {
    const auto* edge = static_cast<const Edge<Prices>*>(row.nodes[p].bestEdge);
    records.insert(records.begin(), {edge->kind, edge->length});
    p = static_cast<Node<Prices>*>(edge->from)->position;
  }
  // `edges` is declared after `nodes`, so it is destroyed first. Each node's `recordedEdges` is
  // cleared here while the edges it may refer to still exist.
  for (auto& node : row.nodes) node.recordedEdges.Clear();
  return records;
}

}  // namespace picopak::naiverow
