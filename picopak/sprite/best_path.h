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
//
// The search is one template over a small graph interface (below), so that a caller with many
// nodes, such as the row encoder, can run it over plain arrays; FindBestPath and Improve run the
// same template over the virtual SearchNode and SearchEdge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "picopak/common/alloc.h"
#include "picopak/common/linked_stack.h"

namespace picopak {

class SearchEdge;
class VirtualGraph;
using EdgeList = LinkedStack<SearchEdge>;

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
  friend class VirtualGraph;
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
// below children of its own key. `kNone` is the node PopMin gives when the heap is empty.
template <class Node, Node kNone>
class BasicNodeHeap {
 public:
  BasicNodeHeap() = default;
  BasicNodeHeap(const BasicNodeHeap&) = delete;
  BasicNodeHeap& operator=(const BasicNodeHeap&) = delete;

  // Adds the pair. False when memory ran out and the pair could not be kept.
  [[nodiscard]] bool Insert(Node node, std::int32_t key) {
    if (!Reserve()) {
      lost_ = true;
      return false;
    }
    std::size_t hole = count_;
    while (hole != 0) {
      const std::size_t parent = (hole - 1) / 2;
      // An equal key stays below its parent: the earlier pair keeps precedence.
      if (key >= pairs_[parent].key) break;
      pairs_[hole] = pairs_[parent];
      hole = parent;
    }
    pairs_[hole] = Pair{key, node};
    ++count_;
    return true;
  }

  // Removes and returns the node of least key; kNone when the heap is empty.
  Node PopMin() {
    if (count_ == 0) return kNone;
    const Node result = pairs_[0].node;
    const Pair last = pairs_[--count_];
    if (count_ == 0) return result;
    std::size_t hole = 0;
    // While the hole has two children the smaller is picked by arithmetic, not a branch: which
    // one it is follows no pattern.
    for (std::size_t left = 1; left + 1 < count_; left = 2 * hole + 1) {
      const std::size_t child =
          left + static_cast<std::size_t>(pairs_[left + 1].key <= pairs_[left].key);
      if (last.key < pairs_[child].key) {
        pairs_[hole] = last;
        return result;
      }
      pairs_[hole] = pairs_[child];
      hole = child;
    }
    // A last, single child.
    if (const std::size_t left = 2 * hole + 1; left < count_ && !(last.key < pairs_[left].key)) {
      pairs_[hole] = pairs_[left];
      hole = left;
    }
    pairs_[hole] = last;
    return result;
  }

  std::size_t Count() const { return count_; }
  // True once an Insert has failed.
  bool LostPairs() const { return lost_; }
  // Empties the heap for another search, keeping its room.
  void Clear() {
    count_ = 0;
    lost_ = false;
  }

 private:
  struct Pair {
    std::int32_t key;
    Node node;
  };
  // Room for one more pair: the room doubles once the count has reached it.
  [[nodiscard]] bool Reserve() {
    if (!pairs_) {
      pairs_ = AllocArray<Pair>(room_);
      return pairs_ != nullptr;
    }
    if (count_ < room_) return true;
    if (room_ > SIZE_MAX / 2 / sizeof(Pair)) return false;
    std::unique_ptr<Pair[]> larger = AllocArray<Pair>(room_ * 2);
    if (!larger) return false;
    std::memcpy(larger.get(), pairs_.get(), count_ * sizeof(Pair));
    pairs_ = std::move(larger);
    room_ *= 2;
    return true;
  }

  std::unique_ptr<Pair[]> pairs_;
  std::size_t room_ = 1;
  std::size_t count_ = 0;
  bool lost_ = false;
};

using NodeHeap = BasicNodeHeap<SearchNode*, nullptr>;

// ---- The search, written once for every kind of graph.
//
// A graph type G hands the search its nodes and edges as small handles:
//   using Node, Edge; static constexpr Node kNoNode; static constexpr Edge kNoEdge;
//   NodeCost(Node), SetNodeCost(Node, cost), BestEdge(Node), SetBestEdge(Node, Edge)
//   EdgeCost(Edge), From(Edge), To(Edge)
//   Record(Edge)          puts the edge first among its source's recorded edges
//   BeginRecorded(Node)   starts a walk over the node's recorded edges, newest first
//   NextRecorded(Node)    the walk's next edge, kNoEdge after the last
//   IsFinal(Node), Expand(Node) -> stack of candidates, Extend(Edge) -> Edge or kNoEdge
//   DisplacedStack(Edge)  an empty stack for the edges an improvement through Edge displaces
// A stack has [[nodiscard]] bool PushFront(Edge) and Edge PopFront() (kNoEdge when empty).
// FindBestPath runs it over SearchNode and SearchEdge through their virtual operations; the row
// encoder runs it over its own graph of plain arrays, without virtual calls or list cells.

// Improve's walk (see Improve below): pushes each displaced bestEdge onto `displaced` as the
// walk meets it, so that popping gives the order of the recursive definition.
//
// The walk keeps its stack in the nodes: a node on the stack holds a cursor into its recorded
// edges, and its parent is the source of its new bestEdge. A node cannot be reached again while
// it is on the stack, since costs never fall along a path of non-negative edges.
template <class Graph, class Stack>
void ImproveInto(Graph& graph, typename Graph::Edge edge, Stack& displaced) {
  using Node = typename Graph::Node;
  Node top = Graph::kNoNode;
  Node current = Graph::kNoNode;
  typename Graph::Edge candidate = edge;
  for (;;) {
    const Node target = graph.To(candidate);
    const std::int32_t c = graph.NodeCost(graph.From(candidate)) + graph.EdgeCost(candidate);
    if (c < graph.NodeCost(target)) {
      // A lost cell only costs a follow-up candidate; the walk itself stays complete.
      if (graph.BestEdge(target) != Graph::kNoEdge)
        (void)displaced.PushFront(graph.BestEdge(target));
      graph.SetNodeCost(target, c);
      graph.SetBestEdge(target, candidate);
      graph.BeginRecorded(target);
      if (top == Graph::kNoNode) top = target;
      current = target;
    } else if (top == Graph::kNoNode) {
      return;
    }
    // The next recorded edge to try: the current node's, else the nearest ancestor's.
    for (;;) {
      const typename Graph::Edge next = graph.NextRecorded(current);
      if (next != Graph::kNoEdge) {
        candidate = next;
        break;
      }
      if (current == top) return;
      current = graph.From(graph.BestEdge(current));
    }
  }
}

// Step 4 of the search: weighs each candidate of `node`, follow-ups first as they appear.
template <class Graph, class Heap>
void ExpandNode(Graph& graph, typename Graph::Node node, Heap& open) {
  using Edge = typename Graph::Edge;
  auto candidates = graph.Expand(node);
  for (Edge edge = candidates.PopFront(); edge != Graph::kNoEdge; edge = candidates.PopFront()) {
    const std::int32_t c = graph.NodeCost(graph.From(edge)) + graph.EdgeCost(edge);
    // A lost cell leaves the edge unrecorded: later savings do not pass through it.
    graph.Record(edge);
    const typename Graph::Node target = graph.To(edge);
    if (graph.BestEdge(target) == Graph::kNoEdge) {
      graph.SetNodeCost(target, c);
      graph.SetBestEdge(target, edge);
      // A lost pair makes the search give none (open.LostPairs()).
      (void)open.Insert(target, c);
    } else if (graph.NodeCost(target) <= c) {
      if (const Edge followUp = graph.Extend(edge); followUp != Graph::kNoEdge) {
        (void)candidates.PushFront(followUp);
      }
    } else {
      auto displaced = graph.DisplacedStack(edge);
      ImproveInto(graph, edge, displaced);
      for (Edge loser = displaced.PopFront(); loser != Graph::kNoEdge;
           loser = displaced.PopFront()) {
        if (const Edge followUp = graph.Extend(loser); followUp != Graph::kNoEdge) {
          (void)candidates.PushFront(followUp);
        }
      }
    }
  }
}

// The search from `start` with the caller's two heaps (empty): see FindBestPath.
template <class Graph, class Heap>
typename Graph::Node SearchBestPath(Graph& graph, typename Graph::Node start, Heap& open,
                                    Heap& finished) {
  typename Graph::Node node = start;
  while (node != Graph::kNoNode) {
    ExpandNode(graph, node, open);
    node = open.PopMin();
    while (node != Graph::kNoNode && graph.IsFinal(node)) {
      (void)finished.Insert(node, graph.NodeCost(node));
      node = open.PopMin();
    }
  }
  if (open.LostPairs() || finished.LostPairs()) return Graph::kNoNode;
  return finished.PopMin();
}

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
