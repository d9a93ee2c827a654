// Best-path search over lazily built graphs.
//
// How it works. The caller's graph is never built up front: a node lists the edges that leave
// it when the search first takes it (`Expand`), and an edge that loses, or is displaced as the
// cheapest way into its target, may offer one follow-up candidate (`Extend`), normally a longer
// variant of itself. So only the edges the search actually weighs are ever made.
//
// `FindBestPath` is a best-first, label-correcting search. Every node carries the cheapest cost
// found so far and the edge it arrived by (`bestEdge`). A node enters the `open` heap once, keyed
// by its cost at that moment, and is expanded when it comes out; final nodes are parked in a
// second heap instead of being expanded, and the search runs until `open` is empty. Each edge it
// processes is recorded on the edge's source node (`recordedEdges`). When an edge makes a node
// that was already reached strictly cheaper, `Improve` sets the new cost and pushes the saving
// through the recorded edges to every node reached from there, collecting each edge that stood
// as a `bestEdge` when its target got cheaper; those, and every edge that reached its target no
// cheaper, are asked for follow-ups, which go to the front of the current candidate list.
//
// The order of everything (candidates, follow-ups, heap ties) is fixed, so equally cheap paths
// are always resolved the same way: the chosen path is a function of the graph alone. `Improve`
// walks the recorded edges depth first with its own stack (kept in the nodes), not by
// recursion, so a chain as long as an image row cannot exhaust the call stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picopak/common/linked_stack.h"

namespace picopak {

class SearchEdge;
using EdgeList = LinkedStack<SearchEdge>;
EdgeList Improve(SearchEdge* edge);

// The caller's state, handed unchanged to every virtual operation of nodes and edges.
struct SearchContext {};

// A node of the caller's graph. The caller sets `cost` (normally 0) and leaves `bestEdge` empty
// and `recordedEdges` empty before a search.
class SearchNode {
 public:
  std::int32_t cost = 0;           // cheapest known cost from the start node
  SearchEdge* bestEdge = nullptr;  // last edge of that path; none: not reached
  EdgeList recordedEdges;          // processed edges leaving this node, newest first

  // A new list of the candidate edges leaving this node; the edges belong to the caller.
  virtual EdgeList Expand(SearchContext* context) = 0;
  // True when the node ends a path.
  virtual bool IsFinal(SearchContext* context) = 0;

 protected:
  SearchNode() = default;
  SearchNode(const SearchNode&) = delete;
  SearchNode& operator=(const SearchNode&) = delete;
  ~SearchNode() = default;

 private:
  friend EdgeList Improve(SearchEdge* edge);
  // Next recorded edge to improve through while an Improve walk stands on this node.
  const EdgeList::Cell* improveCursor_ = nullptr;
};

// An edge of the caller's graph: the price of going from `from` to `to`.
class SearchEdge {
 public:
  std::int32_t cost = 0;  // never negative
  SearchNode* from = nullptr;
  SearchNode* to = nullptr;

  // A new follow-up candidate (owned by the caller), or nullptr.
  virtual SearchEdge* Extend(SearchContext* context) = 0;

 protected:
  SearchEdge() = default;
  SearchEdge(std::int32_t edgeCost, SearchNode* source, SearchNode* target)
      : cost(edgeCost), from(source), to(target) {}
  SearchEdge(const SearchEdge&) = default;
  SearchEdge& operator=(const SearchEdge&) = default;
  ~SearchEdge() = default;
};

// A binary min-heap of (key, node) pairs. On equal keys an inserted pair stays below its parent,
// a pop promotes the right child over the left, and the pair moved down from the end sinks
// below children of its own key.
class NodeHeap {
 public:
  NodeHeap() = default;
  NodeHeap(const NodeHeap&) = delete;
  NodeHeap& operator=(const NodeHeap&) = delete;

  // Adds the pair. False when memory ran out and the pair could not be kept.
  [[nodiscard]] bool Insert(SearchNode* node, std::int32_t key);
  // Removes and returns the node of least key; nullptr when the heap is empty.
  SearchNode* PopMin();

  std::size_t Count() const { return count_; }
  // True once an Insert has failed.
  bool LostPairs() const { return lost_; }

 private:
  struct Pair {
    std::int32_t key;
    SearchNode* node;
  };
  [[nodiscard]] bool Reserve();

  std::unique_ptr<Pair[]> pairs_;
  std::size_t room_ = 1;
  std::size_t count_ = 0;
  bool lost_ = false;
};

// Searches from `start` until nothing is left to expand and returns the final node that was
// cheapest when the search took it, or nullptr when no final node was taken (or memory ran
// out for the search's own heaps). Every reached node keeps its `cost` and `bestEdge`, every
// processed edge sits in its source's `recordedEdges`. Never releases an edge.
[[nodiscard]] SearchNode* FindBestPath(SearchContext* context, SearchNode* start);

// Passes the cheaper cost that `edge` offers on to its target and, through recorded edges, to
// every node reached from there. Returns the edges that were the `bestEdge` of a node when it
// got cheaper, in the order of the recursive definition (deepest, latest first; the edge that
// `edge` displaced last). Empty when `edge` is no strict improvement.
[[nodiscard]] EdgeList Improve(SearchEdge* edge);

}  // namespace picopak
