// An ordered tree of fixed-size elements. Elements are copied into pooled blocks; nodes hold
// up to 16 keys so that the tree stays shallow. Equal keys are allowed and keep their order
// of insertion.
#pragma once

#include "base/rtl/blockalloc.h"

#include <cstdint>

// Negative, zero or positive as `element` comes before, with or after `inTree`.
using BTreeCompareProc = int (*)(const void* element, const void* inTree, void* user);

constexpr unsigned BTREE_MAX_KEYS = 16;
constexpr unsigned BTREE_MIN_KEYS = 8;
// Levels an iterator can follow: far beyond any tree that fits in memory.
constexpr unsigned BTREE_MAX_DEPTH = 32;

// Key i (1..count) lies between child i - 1 and child i; children are null in a leaf.
struct CBTreeNode {
    unsigned count;
    CBTreeNode* child[BTREE_MAX_KEYS + 1];
    void* key[BTREE_MAX_KEYS + 1]; // key[0] is unused
};

class CBTree {
  public:
    CBTree() = default;
    ~CBTree() { Destroy(); }
    CBTree(const CBTree&) = delete;
    CBTree& operator=(const CBTree&) = delete;

    void Init(BTreeCompareProc compare, unsigned elementSize);

    // Copies the element into the tree after any equal ones; returns the copy.
    void* Insert(const void* element);
    // Removes one element equal to `key`; false when there is none.
    bool Remove(const void* key);
    // The element equal to `key` under `compare`, or null.
    void* Find(const void* key, BTreeCompareProc compare, void* user) const;
    void Clear();
    void Destroy() { Clear(); }

    const CBTreeNode* Root() const { return m_root; }
    bool IsEmpty() const { return !m_root; }

  private:
    friend class CBTreeIterator;

    bool InsertRec(CBTreeNode* node, void** element, CBTreeNode** right);
    bool RemoveRec(CBTreeNode* node, const void* key);
    void* RemoveMin(CBTreeNode* node);
    void Fix(CBTreeNode* parent, unsigned index);
    void FreeNodes(CBTreeNode* node);
    static CBTreeNode* NewNode();

    CBTreeNode* m_root = nullptr;
    BTreeCompareProc m_compare = nullptr;
    CBlockAlloc m_spare;
    unsigned m_elementSize = 0;
    unsigned m_iterators = 0;
};

// Walks a tree in order; the tree must not change while an iterator is attached.
class CBTreeIterator {
  public:
    CBTreeIterator() = default;
    ~CBTreeIterator() { Detach(); }
    CBTreeIterator(const CBTreeIterator&) = delete;
    CBTreeIterator& operator=(const CBTreeIterator&) = delete;

    // Attach and return the largest element; Next then runs towards smaller ones. Null (and
    // detached) when the tree is empty.
    void* Last(CBTree* tree);
    // Attach and return the smallest element; Next then runs towards larger ones.
    void* First(CBTree* tree);
    // The following element in the iterator's direction; null (and detached) past the end.
    void* Next();
    void Detach();
    bool IsAttached() const { return m_tree != nullptr; }

  private:
    struct Level {
        CBTreeNode* node;
        unsigned pos;
    };
    void* Attach(CBTree* tree, bool forward);
    void* Descend(CBTreeNode* node);

    CBTree* m_tree = nullptr;
    bool m_forward = false;
    unsigned m_depth = 0;
    Level m_stack[BTREE_MAX_DEPTH];
};
