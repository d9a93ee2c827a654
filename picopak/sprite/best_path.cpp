/*
 * Runs the generic best-path search over the virtual SearchNode and SearchEdge. VirtualGraph
 * adapts the template's graph interface to their fields and virtual calls, and keeps each Improve
 * walk's cursor in the node itself. FindBestPath gives each call two fresh heaps, and Improve runs
 * the same walk that the search uses.
 */
#include "picopak/sprite/best_path.h"

namespace picopak {

// The search's graph interface over SearchNode and SearchEdge: their fields, their virtual
// operations, and EdgeLists as stacks.
class VirtualGraph {
 public:
  using Node = SearchNode*;
  using Edge = SearchEdge*;
  static constexpr Node kNoNode = nullptr;
  static constexpr Edge kNoEdge = nullptr;

  explicit VirtualGraph(SearchContext* context) : context_(context) {}

  std::int32_t NodeCost(Node node) const { return node->cost; }
  void SetNodeCost(Node node, std::int32_t cost) { node->cost = cost; }
  Edge BestEdge(Node node) const { return node->bestEdge; }
  void SetBestEdge(Node node, Edge edge) { node->bestEdge = edge; }
  std::int32_t EdgeCost(Edge edge) const { return edge->cost; }
  Node From(Edge edge) const { return edge->from; }
  Node To(Edge edge) const { return edge->to; }

  // A cell lost to memory is ignored, so the edge is simply never walked by later improvements.
  void Record(Edge edge) { (void)edge->from->recordedEdges.PushFront(edge); }
  void BeginRecorded(Node node) { node->improveCursor_ = node->recordedEdges.Head(); }
  Edge NextRecorded(Node node) {
    const EdgeList::Cell* cell = node->improveCursor_;
    if (cell == nullptr) return nullptr;
    node->improveCursor_ = cell->next;
    return cell->item;
  }

  bool IsFinal(Node node) { return node->IsFinal(context_); }
  EdgeList Expand(Node node) { return node->Expand(context_); }
  Edge Extend(Edge edge) { return edge->Extend(context_); }
  // The displaced stack draws its cells from the same pool as the target's recorded edges.
  EdgeList DisplacedStack(Edge edge) { return EdgeList(edge->to->recordedEdges.Pool()); }

 private:
  SearchContext* context_;
};

EdgeList Improve(SearchEdge* edge) {
  // A null context is enough here: the improvement walk uses only fields and recorded edges, never
  // IsFinal, Expand or Extend.
  VirtualGraph graph(nullptr);
  EdgeList displaced = graph.DisplacedStack(edge);
  ImproveInto(graph, edge, displaced);
  return displaced;
}

SearchNode* FindBestPath(SearchContext* context, SearchNode* start) {
  VirtualGraph graph(context);
  NodeHeap open;
  NodeHeap finished;
  return SearchBestPath(graph, start, open, finished);
}

}  // namespace picopak
