#include "picopak/sprite/best_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace picopak {
namespace {

// ---- A hand-made graph: nodes list their candidates in the order the search is to weigh
// them, and follow-ups come from a callback. Every Expand and Extend call is logged.

struct TestGraph;

class TestEdge : public SearchEdge {
 public:
  TestEdge(TestGraph* g, std::string name, std::int32_t c, SearchNode* f, SearchNode* t)
      : SearchEdge(c, f, t), graph(g), label(std::move(name)) {}
  SearchEdge* Extend(SearchContext* context) override;

  TestGraph* graph;
  std::string label;
  int generation = 0;     // 0 for Expand's edges, n for the n-th follow-up
  std::size_t index = 0;  // place in TestGraph::edges, in order of making
};

class TestNode : public SearchNode {
 public:
  TestNode(TestGraph* g, int i, bool f) : graph(g), id(i), final(f) {}
  EdgeList Expand(SearchContext* context) override;
  bool IsFinal(SearchContext*) override { return final; }

  TestGraph* graph;
  int id;
  bool final;
};

struct OutEdge {
  std::string label;
  int to;
  std::int32_t cost;
};

struct TestGraph : SearchContext {
  std::vector<std::unique_ptr<TestNode>> nodes;
  std::vector<std::unique_ptr<TestEdge>> edges;
  std::map<int, std::vector<OutEdge>> out;  // candidates of a node, in processing order
  // Follow-up of an edge: (from, to, cost, label), or none.
  std::function<std::unique_ptr<TestEdge>(TestEdge&)> followUp;
  std::vector<int> expandLog;
  std::vector<std::string> extendLog;

  explicit TestGraph(int count, std::vector<int> finals = {}) {
    for (int i = 0; i < count; ++i) {
      const bool final = std::find(finals.begin(), finals.end(), i) != finals.end();
      nodes.push_back(std::make_unique<TestNode>(this, i, final));
    }
  }
  TestNode* N(int i) { return nodes[i].get(); }
  TestEdge* NewEdge(const std::string& label, int from, int to, std::int32_t cost) {
    edges.push_back(std::make_unique<TestEdge>(this, label, cost, N(from), N(to)));
    edges.back()->index = edges.size() - 1;
    return edges.back().get();
  }
  TestEdge* Find(const std::string& label) {
    for (auto& e : edges) {
      if (e->label == label) return e.get();
    }
    return nullptr;
  }
  // Indices of a node's recorded edges, newest first.
  std::vector<std::size_t> RecordedIndices(int i) {
    std::vector<std::size_t> indices;
    for (auto* c = N(i)->recordedEdges.Head(); c != nullptr; c = c->next) {
      indices.push_back(static_cast<TestEdge*>(c->item)->index);
    }
    return indices;
  }
  std::size_t BestIndex(int i) {
    auto* e = static_cast<TestEdge*>(N(i)->bestEdge);
    return e ? e->index : SIZE_MAX;
  }
  // Labels of a node's recorded edges, newest first.
  std::vector<std::string> Recorded(int i) {
    std::vector<std::string> labels;
    for (auto* c = N(i)->recordedEdges.Head(); c != nullptr; c = c->next) {
      labels.push_back(static_cast<TestEdge*>(c->item)->label);
    }
    return labels;
  }
  std::string Best(int i) {
    auto* e = static_cast<TestEdge*>(N(i)->bestEdge);
    return e ? e->label : "-";
  }
  ~TestGraph() {
    for (auto& n : nodes) n->recordedEdges.Clear();
  }
};

EdgeList TestNode::Expand(SearchContext*) {
  graph->expandLog.push_back(id);
  EdgeList list;
  const auto& out = graph->out[id];
  for (auto it = out.rbegin(); it != out.rend(); ++it) {
    EXPECT_TRUE(list.PushFront(graph->NewEdge(it->label, id, it->to, it->cost)));
  }
  return list;
}

SearchEdge* TestEdge::Extend(SearchContext*) {
  graph->extendLog.push_back(label);
  if (!graph->followUp) return nullptr;
  std::unique_ptr<TestEdge> next = graph->followUp(*this);
  if (!next) return nullptr;
  next->generation = generation + 1;
  next->index = graph->edges.size();
  graph->edges.push_back(std::move(next));
  return graph->edges.back().get();
}

using Labels = std::vector<std::string>;

// ---- NodeHeap

// Pops everything and returns the node ids in pop order.
std::vector<int> Drain(NodeHeap& heap) {
  std::vector<int> ids;
  while (SearchNode* n = heap.PopMin()) ids.push_back(static_cast<TestNode*>(n)->id);
  return ids;
}

TEST(NodeHeap, TieRulesDecideTheOrderOfEqualKeys) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> keys;  // node i is inserted with keys[i], in order
    std::vector<int> popOrder;
  };
  const Case cases[] = {
      // The second pair of key 5 stays below its equal parent.
      {"insert stays below an equal parent", {5, 5}, {0, 1}},
      // After 1 is popped, the right child (node 2) is promoted over the equal left child.
      {"pop promotes the right child on equal keys", {1, 5, 5, 9}, {0, 2, 1, 3}},
      // After 1 is popped, the last pair (node 3, key 5) sinks below the equal child node 1.
      {"moved last pair sinks below an equal child", {1, 5, 6, 5}, {0, 1, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestGraph graph(static_cast<int>(c.keys.size()));
    NodeHeap heap;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      ASSERT_TRUE(heap.Insert(graph.N(static_cast<int>(i)), c.keys[i]));
    }
    EXPECT_EQ(heap.Count(), c.keys.size());
    EXPECT_EQ(Drain(heap), c.popOrder);
    EXPECT_EQ(heap.PopMin(), nullptr);
  }
}

// The heap's rules written out plainly, one case at a time: the order of equal keys must be
// this one exactly, since it decides which of several equally cheap paths the search keeps.
class ReferenceHeap {
 public:
  void Insert(int id, std::int32_t key) {
    pairs_.push_back({key, id});
    std::size_t hole = pairs_.size() - 1;
    while (hole != 0) {
      const std::size_t parent = (hole - 1) / 2;
      if (key >= pairs_[parent].first) break;
      std::swap(pairs_[hole], pairs_[parent]);
      hole = parent;
    }
  }
  int PopMin() {
    if (pairs_.empty()) return -1;
    const int result = pairs_[0].second;
    const std::pair<std::int32_t, int> last = pairs_.back();
    pairs_.pop_back();
    if (pairs_.empty()) return result;
    std::size_t hole = 0;
    for (;;) {
      const std::size_t left = 2 * hole + 1, right = left + 1;
      std::size_t child;
      if (right < pairs_.size()) {
        child = pairs_[right].first <= pairs_[left].first ? right : left;
      } else if (left < pairs_.size()) {
        child = left;
      } else {
        break;
      }
      if (last.first < pairs_[child].first) break;
      pairs_[hole] = pairs_[child];
      hole = child;
    }
    pairs_[hole] = last;
    return result;
  }

 private:
  std::vector<std::pair<std::int32_t, int>> pairs_;
};

TEST(NodeHeap, OrdersEqualKeysAsThePlainRulesDo) {
  // Few distinct keys, so that nearly every comparison is a tie; pops interleaved with
  // insertions at several rates, so that holes end at a lone left child as well as at two.
  for (const int keyRange : {1, 2, 3, 8}) {
    for (const int popEvery : {2, 3, 5}) {
      SCOPED_TRACE(testing::Message()
                   << "keys 0.." << keyRange - 1 << ", a pop every " << popEvery << " insertions");
      std::uint64_t state = 99 + static_cast<std::uint64_t>(keyRange * 10 + popEvery);
      const auto next = [&state, keyRange] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::int32_t>((state >> 33) % static_cast<std::uint64_t>(keyRange));
      };
      TestGraph graph(600);
      NodeHeap heap;
      ReferenceHeap reference;
      std::vector<int> order, expected;
      for (int i = 0; i < 600; ++i) {
        const std::int32_t key = next();
        ASSERT_TRUE(heap.Insert(graph.N(i), key));
        reference.Insert(i, key);
        if (i % popEvery == popEvery - 1) {
          order.push_back(static_cast<TestNode*>(heap.PopMin())->id);
          expected.push_back(reference.PopMin());
        }
      }
      for (int id : Drain(heap)) order.push_back(id);
      for (int id = reference.PopMin(); id != -1; id = reference.PopMin()) expected.push_back(id);
      EXPECT_EQ(order, expected);
    }
  }
}

TEST(NodeHeap, PopsEveryPairInKeyOrderWhileGrowing) {
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::int32_t>((state >> 33) % 50);
  };
  TestGraph graph(1000);
  NodeHeap heap;
  std::vector<std::int32_t> keys;
  for (int i = 0; i < 1000; ++i) {
    keys.push_back(next());
    ASSERT_TRUE(heap.Insert(graph.N(i), keys.back()));
    if (i % 3 == 2) {
      // Interleave pops: the popped key is the least in the heap.
      SearchNode* n = heap.PopMin();
      const std::int32_t k = keys[static_cast<TestNode*>(n)->id];
      for (int j = 0; j <= i; ++j) {
        if (keys[j] >= 0) {
          EXPECT_LE(k, keys[j]);
        }
      }
      keys[static_cast<TestNode*>(n)->id] = -1;
    }
  }
  std::int32_t previous = -1;
  std::size_t popped = 0;
  while (SearchNode* n = heap.PopMin()) {
    const std::int32_t k = keys[static_cast<TestNode*>(n)->id];
    ASSERT_GE(k, previous);
    previous = k;
    ++popped;
  }
  EXPECT_EQ(popped, 1000u - 333u);
}

// ---- EdgeList drawing on a cell pool

TEST(EdgeList, PooledCellsBehaveLikeHeapCellsAndAreReused) {
  TestGraph graph(2);
  TestEdge* a = graph.NewEdge("a", 0, 1, 1);
  TestEdge* b = graph.NewEdge("b", 0, 1, 2);
  CellPool<SearchEdge> pool;
  {
    EdgeList list(&pool);
    ASSERT_TRUE(list.PushFront(a));
    ASSERT_TRUE(list.PushFront(b));
    const auto* firstCell = list.Head();
    EdgeList copy(&pool);
    ASSERT_TRUE(copy.CopyFrom(list));
    EXPECT_EQ(copy.PopFront(), b);
    EXPECT_EQ(copy.PopFront(), a);
    EXPECT_EQ(copy.PopFront(), nullptr);
    EXPECT_EQ(list.PopFront(), b);
    // A released cell is handed out again before new ones.
    ASSERT_TRUE(list.PushFront(a));
    EXPECT_EQ(list.Head(), firstCell);
    EdgeList moved = std::move(list);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(moved.Pool(), &pool);
    EXPECT_EQ(moved.PopFront(), a);
    EXPECT_EQ(moved.PopFront(), a);
    EXPECT_TRUE(moved.Empty());
  }
  EXPECT_FALSE(pool.AllocationFailed());
}

TEST(EdgeList, PoolRewindsOnlyWhenEveryCellIsBack) {
  TestGraph graph(2);
  TestEdge* a = graph.NewEdge("a", 0, 1, 1);
  CellPool<SearchEdge> pool;
  EdgeList held(&pool);
  EdgeList other(&pool);
  ASSERT_TRUE(held.PushFront(a));
  const auto* heldCell = held.Head();
  ASSERT_TRUE(other.PushFront(a));
  const auto* secondCell = other.Head();
  other.Clear();
  pool.Rewind();  // a cell is still out: nothing happens
  ASSERT_TRUE(other.PushFront(a));
  EXPECT_NE(other.Head(), heldCell);
  EXPECT_EQ(held.Head(), heldCell);
  EXPECT_EQ(held.Head()->item, a);
  other.Clear();
  held.Clear();
  pool.Rewind();  // all back: cells come from the start again, in order
  ASSERT_TRUE(held.PushFront(a));
  ASSERT_TRUE(other.PushFront(a));
  EXPECT_EQ(held.Head(), heldCell);
  EXPECT_EQ(other.Head(), secondCell);
  held.Clear();
  other.Clear();
}

// ---- FindBestPath on hand-made graphs

TEST(FindBestPath, EqualCostKeepsTheFirstEdgeAndAsksTheSecondToExtend) {
  TestGraph g(2, {1});
  g.out[0] = {{"first", 1, 3}, {"second", 1, 3}};
  EXPECT_EQ(FindBestPath(&g, g.N(0)), g.N(1));
  EXPECT_EQ(g.Best(1), "first");
  EXPECT_EQ(g.N(1)->cost, 3);
  EXPECT_EQ(g.extendLog, Labels{"second"});
  EXPECT_EQ(g.Recorded(0), (Labels{"second", "first"}));
}

TEST(FindBestPath, FirstEdgeToReachIsAskedToExtendOnlyWhenDisplaced) {
  TestGraph g(3, {2});
  g.out[0] = {{"x", 2, 5}, {"y", 1, 1}};
  g.out[1] = {{"z", 2, 1}};
  EXPECT_EQ(FindBestPath(&g, g.N(0)), g.N(2));
  EXPECT_EQ(g.Best(2), "z");
  EXPECT_EQ(g.N(2)->cost, 2);
  EXPECT_EQ(g.extendLog, Labels{"x"});
  EXPECT_EQ(g.expandLog, (std::vector<int>{0, 1}));
}

TEST(FindBestPath, FollowUpIsWeighedBeforeTheRemainingCandidates) {
  TestGraph g(3, {1, 2});
  g.out[0] = {{"e1", 1, 1}, {"e2", 1, 1}, {"e3", 2, 4}};
  g.followUp = [&g](TestEdge& e) -> std::unique_ptr<TestEdge> {
    if (e.label != "e2") return nullptr;
    return std::make_unique<TestEdge>(&g, "e2x", 2, g.N(0), g.N(2));
  };
  EXPECT_EQ(FindBestPath(&g, g.N(0)), g.N(1));
  EXPECT_EQ(g.Best(2), "e2x");
  EXPECT_EQ(g.Recorded(0), (Labels{"e3", "e2x", "e2", "e1"}));
  EXPECT_EQ(g.extendLog, (Labels{"e2", "e3"}));
}

TEST(FindBestPath, ImprovementPassesOnAndDisplacedEdgesExtendLastFirst) {
  // S=0 A=1 B=2 C=3 X=4 Z=5. A is expanded at cost 2; a follow-up from X's losing edge then
  // reaches A at cost 0, which passes on to B and C through A's recorded edges. The edges that
  // stood as bestEdge come back in the order [ab, ac, sa], ab and ac although they are the very
  // edges that got cheaper, and their follow-ups are weighed last-first.
  TestGraph g(6, {2, 3, 5});
  g.out[0] = {{"sa", 1, 2}, {"sx", 4, 3}};
  g.out[1] = {{"ab", 2, 1}, {"ac", 3, 1}};
  g.out[4] = {{"xb", 2, 10}};
  g.followUp = [&g](TestEdge& e) -> std::unique_ptr<TestEdge> {
    if (e.label == "xb") return std::make_unique<TestEdge>(&g, "sa2", 0, g.N(0), g.N(1));
    if (e.label == "ab" || e.label == "ac" || e.label == "sa") {
      return std::make_unique<TestEdge>(&g, e.label + "F", 5, g.N(0), g.N(5));
    }
    return nullptr;
  };
  SearchNode* result = FindBestPath(&g, g.N(0));
  EXPECT_EQ(g.extendLog, (Labels{"xb", "ab", "ac", "sa", "acF", "abF"}));
  EXPECT_EQ(g.Best(1), "sa2");
  EXPECT_EQ(g.Best(2), "ab");
  EXPECT_EQ(g.Best(3), "ac");
  EXPECT_EQ(g.Best(5), "saF");
  EXPECT_EQ(g.N(1)->cost, 0);
  EXPECT_EQ(g.N(2)->cost, 1);
  EXPECT_EQ(g.N(3)->cost, 1);
  EXPECT_EQ(g.Recorded(0), (Labels{"abF", "acF", "saF", "sa2", "sx", "sa"}));
  // B and C were taken from open at cost 3 before the saving arrived; Z at 5 afterwards. The
  // cheapest when taken wins.
  EXPECT_EQ(result, g.N(2));
}

TEST(FindBestPath, RunsUntilOpenIsEmptyAndKeepsFirstReachKeys) {
  // S=0 N=1 F1=2 M=3 F2=4. N enters open at 10 and is improved to 2 through M, but still comes
  // out after F1 (5); its expansion then reaches F2 at 3, the cheapest final node.
  TestGraph g(5, {2, 4});
  g.out[0] = {{"sn", 1, 10}, {"sf1", 2, 5}, {"sm", 3, 1}};
  g.out[1] = {{"nf2", 4, 1}};
  g.out[3] = {{"mn", 1, 1}};
  EXPECT_EQ(FindBestPath(&g, g.N(0)), g.N(4));
  EXPECT_EQ(g.expandLog, (std::vector<int>{0, 3, 1}));
  EXPECT_EQ(g.N(4)->cost, 3);
  EXPECT_EQ(g.extendLog, Labels{"sn"});
}

TEST(FindBestPath, FinalStartIsExpandedAndReturnedOnlyWhenReachedAgain) {
  {
    TestGraph g(2, {0});
    g.out[0] = {{"sa", 1, 1}};
    EXPECT_EQ(FindBestPath(&g, g.N(0)), nullptr);  // nothing final taken from open
    EXPECT_EQ(g.expandLog, (std::vector<int>{0, 1}));
  }
  {
    TestGraph g(2, {0});
    g.out[0] = {{"sa", 1, 1}};
    g.out[1] = {{"as", 0, 1}};
    EXPECT_EQ(FindBestPath(&g, g.N(0)), g.N(0));
    EXPECT_EQ(g.expandLog, (std::vector<int>{0, 1}));
    EXPECT_EQ(g.N(0)->cost, 2);
    EXPECT_EQ(g.Best(0), "as");
  }
  {
    TestGraph g(1);
    EXPECT_EQ(FindBestPath(&g, nullptr), nullptr);
  }
}

// ---- Improve

TEST(Improve, ReturnsTheEdgeItImprovesWhenThatEdgeWasTheBestEdge) {
  // A is reached by e1 (5) and B through A by eab (6). A new edge e2 makes A cost 2: the
  // displaced e1 comes back, and so does eab, which stays B's bestEdge but got cheaper.
  TestGraph g(3);
  TestEdge* e1 = g.NewEdge("e1", 0, 1, 5);
  TestEdge* eab = g.NewEdge("eab", 1, 2, 1);
  TestEdge* e2 = g.NewEdge("e2", 0, 1, 2);
  g.N(1)->cost = 5;
  g.N(1)->bestEdge = e1;
  ASSERT_TRUE(g.N(1)->recordedEdges.PushFront(eab));
  g.N(2)->cost = 6;
  g.N(2)->bestEdge = eab;
  EdgeList lost = Improve(e2);
  EXPECT_EQ(lost.PopFront(), eab);
  EXPECT_EQ(lost.PopFront(), e1);
  EXPECT_EQ(lost.PopFront(), nullptr);
  EXPECT_EQ(g.N(1)->cost, 2);
  EXPECT_EQ(g.N(2)->cost, 3);
  EXPECT_EQ(g.N(1)->bestEdge, e2);
  // No strict saving: nothing changes.
  TestEdge* e3 = g.NewEdge("e3", 0, 1, 2);
  EXPECT_TRUE(Improve(e3).Empty());
  EXPECT_EQ(g.N(1)->bestEdge, e2);
}

TEST(Improve, WalksAMillionNodeChainWithoutRecursing) {
  // 0 -> 1 -> ... -> n, each edge cost 1, every node reached; a new edge 0 -> 1 of cost 0
  // lowers every node by one, and every chain edge comes back, the deepest first.
  constexpr int n = 1000000;
  TestGraph g(n + 1);
  std::vector<TestEdge*> chain(n + 1, nullptr);
  for (int i = 1; i <= n; ++i) {
    chain[i] = g.NewEdge("c", i - 1, i, 1);
    ASSERT_TRUE(g.N(i - 1)->recordedEdges.PushFront(chain[i]));
    g.N(i)->cost = i;
    g.N(i)->bestEdge = chain[i];
  }
  TestEdge* shortcut = g.NewEdge("s", 0, 1, 0);
  EdgeList lost = Improve(shortcut);
  for (int i = n; i >= 1; --i) {
    ASSERT_EQ(lost.PopFront(), chain[i]) << i;
  }
  EXPECT_TRUE(lost.Empty());
  EXPECT_EQ(g.N(1)->bestEdge, shortcut);
  EXPECT_EQ(g.N(n)->cost, n - 1);
  EXPECT_EQ(g.N(n)->bestEdge, chain[n]);
}

// ---- The search against the recursive definition, on random graphs.

// The search written exactly as its numbered steps read, with recursion.
EdgeList ReferenceImprove(SearchEdge* e) {
  EdgeList l;
  const std::int32_t c = e->from->cost + e->cost;
  SearchNode* d = e->to;
  if (c >= d->cost) return l;
  EXPECT_TRUE(l.PushFront(d->bestEdge));
  d->cost = c;
  d->bestEdge = e;
  for (auto* f = d->recordedEdges.Head(); f != nullptr; f = f->next) {
    EdgeList s = ReferenceImprove(f->item);
    std::vector<SearchEdge*> items;
    while (SearchEdge* x = s.PopFront()) items.push_back(x);
    for (auto it = items.rbegin(); it != items.rend(); ++it) EXPECT_TRUE(l.PushFront(*it));
  }
  return l;
}

SearchNode* ReferenceFindBestPath(SearchContext* context, SearchNode* start) {
  NodeHeap open, finished;
  SearchNode* n = start;
  while (n != nullptr) {
    EdgeList w = n->Expand(context);
    while (SearchEdge* e = w.PopFront()) {
      const std::int32_t c = e->from->cost + e->cost;
      EXPECT_TRUE(e->from->recordedEdges.PushFront(e));
      SearchNode* d = e->to;
      if (d->bestEdge == nullptr) {
        d->cost = c;
        d->bestEdge = e;
        EXPECT_TRUE(open.Insert(d, c));
      } else if (d->cost <= c) {
        if (SearchEdge* r = e->Extend(context)) {
          EXPECT_TRUE(w.PushFront(r));
        }
      } else {
        EdgeList l = ReferenceImprove(e);
        while (SearchEdge* x = l.PopFront()) {
          if (SearchEdge* r = x->Extend(context)) {
            EXPECT_TRUE(w.PushFront(r));
          }
        }
      }
    }
    n = open.PopMin();
    while (n != nullptr && n->IsFinal(context)) {
      EXPECT_TRUE(finished.Insert(n, n->cost));
      n = open.PopMin();
    }
  }
  return finished.PopMin();
}

std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  std::uint64_t z = a * 0x9E3779B97F4A7C15ull + b + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A random forward graph whose candidates and follow-ups depend only on the seed and on the
// order in which edges are made, so two searches that behave alike build the same graph.
std::unique_ptr<TestGraph> RandomGraph(std::uint64_t seed, int count) {
  auto g = std::make_unique<TestGraph>(count, std::vector<int>{count - 1, count / 2});
  for (int i = 0; i + 1 < count; ++i) {
    const int edges = 1 + static_cast<int>(Mix(seed, i) % 4);
    for (int k = 0; k < edges; ++k) {
      const std::uint64_t r = Mix(seed + 1, static_cast<std::uint64_t>(i) * 16 + k);
      const int to = i + 1 + static_cast<int>(r % std::min(6, count - 1 - i));
      g->out[i].push_back({std::to_string(i) + ">" + std::to_string(to), to,
                           static_cast<std::int32_t>((r >> 8) % 12)});
    }
  }
  TestGraph* raw = g.get();
  g->followUp = [raw, seed](TestEdge& e) -> std::unique_ptr<TestEdge> {
    const std::uint64_t r = Mix(seed + 2, raw->edges.size());
    if (e.generation >= 3 || r % 3 == 0) return nullptr;
    const int from = static_cast<TestNode*>(e.from)->id;
    const int count = static_cast<int>(raw->nodes.size());
    if (from + 1 >= count) return nullptr;
    const int to = from + 1 + static_cast<int>((r >> 4) % std::min(8, count - 1 - from));
    return std::make_unique<TestEdge>(raw, std::to_string(from) + "~" + std::to_string(to),
                                      static_cast<std::int32_t>((r >> 12) % 10), e.from,
                                      raw->N(to));
  };
  return g;
}

TEST(FindBestPath, MatchesTheRecursiveDefinitionOnRandomGraphs) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const int count = 3 + static_cast<int>(seed % 40);
    auto mine = RandomGraph(seed, count);
    auto reference = RandomGraph(seed, count);
    SearchNode* got = FindBestPath(mine.get(), mine->N(0));
    SearchNode* want = ReferenceFindBestPath(reference.get(), reference->N(0));
    ASSERT_EQ(got ? static_cast<TestNode*>(got)->id : -1,
              want ? static_cast<TestNode*>(want)->id : -1);
    ASSERT_EQ(mine->expandLog, reference->expandLog);
    ASSERT_EQ(mine->extendLog, reference->extendLog);
    ASSERT_EQ(mine->edges.size(), reference->edges.size());
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(mine->N(i)->cost, reference->N(i)->cost) << "node " << i;
      ASSERT_EQ(mine->BestIndex(i), reference->BestIndex(i)) << "node " << i;
      ASSERT_EQ(mine->RecordedIndices(i), reference->RecordedIndices(i)) << "node " << i;
    }
  }
}

}  // namespace
}  // namespace picopak
