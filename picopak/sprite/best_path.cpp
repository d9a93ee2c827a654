#include "picopak/sprite/best_path.h"

#include <cstring>

#include "picopak/common/alloc.h"

namespace picopak {

bool NodeHeap::Reserve() {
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

bool NodeHeap::Insert(SearchNode* node, std::int32_t key) {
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

SearchNode* NodeHeap::PopMin() {
  if (count_ == 0) return nullptr;
  SearchNode* result = pairs_[0].node;
  const Pair last = pairs_[--count_];
  if (count_ == 0) return result;
  std::size_t hole = 0;
  for (;;) {
    const std::size_t left = 2 * hole + 1;
    const std::size_t right = left + 1;
    std::size_t child;
    if (right < count_) {
      child = pairs_[right].key <= pairs_[left].key ? right : left;
    } else if (left < count_) {
      child = left;
    } else {
      break;
    }
    if (last.key < pairs_[child].key) break;
    pairs_[hole] = pairs_[child];
    hole = child;
  }
  pairs_[hole] = last;
  return result;
}

// Depth-first walk equal to the recursive definition: at each node whose cost drops, its old
// bestEdge is noted, then every recorded edge (newest first) is tried in turn, each one's whole
// subtree before the next. The recursive result puts a subtree's edges before those of the
// subtrees tried earlier and before the node's own displaced edge, which is exactly the reverse
// of the order in which the walk meets them: pushing each at the front yields that list.
//
// The walk keeps its stack in the nodes: a node on the stack holds a cursor into its recorded
// edges, and its parent is the source of its new bestEdge. A node cannot be reached again while
// it is on the stack, since costs never fall along a path of non-negative edges.
EdgeList Improve(SearchEdge* edge) {
  EdgeList displaced(edge->to->recordedEdges.Pool());
  SearchNode* top = nullptr;
  SearchNode* current = nullptr;
  SearchEdge* candidate = edge;
  for (;;) {
    SearchNode* target = candidate->to;
    const std::int32_t c = candidate->from->cost + candidate->cost;
    if (c < target->cost) {
      // A lost cell only costs a follow-up candidate; the walk itself stays complete.
      if (target->bestEdge != nullptr) (void)displaced.PushFront(target->bestEdge);
      target->cost = c;
      target->bestEdge = candidate;
      target->improveCursor_ = target->recordedEdges.Head();
      if (top == nullptr) top = target;
      current = target;
    } else if (top == nullptr) {
      return displaced;
    }
    // The next recorded edge to try: the current node's, else the nearest ancestor's.
    for (;;) {
      const EdgeList::Cell* cell = current->improveCursor_;
      if (cell != nullptr) {
        current->improveCursor_ = cell->next;
        candidate = cell->item;
        break;
      }
      if (current == top) return displaced;
      current = current->bestEdge->from;
    }
  }
}

namespace {

// Step 4 of the search: weighs each candidate of `node`, follow-ups first as they appear.
void ExpandNode(SearchContext* context, SearchNode* node, NodeHeap& open) {
  EdgeList candidates = node->Expand(context);
  while (SearchEdge* edge = candidates.PopFront()) {
    const std::int32_t c = edge->from->cost + edge->cost;
    // A lost cell leaves the edge unrecorded: later savings do not pass through it.
    (void)edge->from->recordedEdges.PushFront(edge);
    SearchNode* target = edge->to;
    if (target->bestEdge == nullptr) {
      target->cost = c;
      target->bestEdge = edge;
      // A lost pair makes FindBestPath give none (open.LostPairs()).
      (void)open.Insert(target, c);
    } else if (target->cost <= c) {
      if (SearchEdge* followUp = edge->Extend(context)) (void)candidates.PushFront(followUp);
    } else {
      EdgeList displaced = Improve(edge);
      while (SearchEdge* loser = displaced.PopFront()) {
        if (SearchEdge* followUp = loser->Extend(context)) (void)candidates.PushFront(followUp);
      }
    }
  }
}

}  // namespace

SearchNode* FindBestPath(SearchContext* context, SearchNode* start) {
  NodeHeap open;
  NodeHeap finished;
  SearchNode* node = start;
  while (node != nullptr) {
    ExpandNode(context, node, open);
    node = open.PopMin();
    while (node != nullptr && node->IsFinal(context)) {
      (void)finished.Insert(node, node->cost);
      node = open.PopMin();
    }
  }
  if (open.LostPairs() || finished.LostPairs()) return nullptr;
  return finished.PopMin();
}

}  // namespace picopak
