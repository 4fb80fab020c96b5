/*
 * Keeps copies of fixed-size elements in an in-memory B-tree, ordered by a caller's comparison. A
 * node uses key[1..count] and child[0..count], and child[p] holds what sorts between key p and key
 * p + 1. Insert goes down to a leaf and hands split keys back up; Remove refills short nodes on
 * its way out. Nodes store pointers, so elements stay put while nodes split and merge. An attached
 * iterator raises a count in the tree, and while that is above zero, changing the tree asserts.
 */
#include "base/rtl/btree.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"

namespace {

bool IsLeaf(const CBTreeNode* node) {
    return !node->child[0];
}

// The last key position p (0..count) whose key does not come after `element`; *equal tells
// whether key p compares equal.
unsigned Position(const CBTreeNode* node, const void* element, BTreeCompareProc compare, void* user,
                  bool* equal) {
    *equal = false;
    // Testing key 1 first bounds the loop below, which then stops at 1 at the latest. The node
    // must have at least one key. Among equal keys in the node the last is chosen, so a new
    // duplicate goes after the old ones.
    if (compare(element, node->key[1], user) < 0)
        return 0;
    unsigned p = node->count;
    int c;
    while ((c = compare(element, node->key[p], user)) < 0)
        --p;
    *equal = c == 0;
    return p;
}

} // namespace

// Zeroed memory leaves the child pointers null, and a null child[0] is what marks a leaf.
CBTreeNode* CBTree::NewNode() {
    return static_cast<CBTreeNode*>(MemAlloc(sizeof(CBTreeNode), MEM_FLAG_ZERO, MEM_HERE));
}

void CBTree::Init(BTreeCompareProc compare, unsigned elementSize) {
    ASSERTMSG(!m_iterators, "!m_iterators");
    // Must come before the element size changes, because the pool serves blocks of one size until
    // it is emptied.
    Clear();
    m_compare = compare;
    m_elementSize = elementSize;
}

void* CBTree::Insert(const void* element) {
    ASSERTMSG(!m_iterators, "!m_iterators");
    ASSERTMSG(m_compare, "m_compare");
    void* copy = m_spare.Alloc(m_elementSize, "BTreeSpare");
    MemCopy(copy, element, m_elementSize);
    // A split may replace `up` with the middle key, so the new element's address stays in `copy`
    // for the return value.
    void* up = copy;
    CBTreeNode* right = nullptr;
    if (InsertRec(m_root, &up, &right)) {
        // The root split (or the tree was empty): a new root with one key.
        CBTreeNode* root = NewNode();
        root->count = 1;
        root->key[1] = up;
        root->child[0] = m_root;
        root->child[1] = right;
        m_root = root;
    }
    return copy;
}

// Inserts below `node`; true when a key (and its right node) is handed up to the parent.
bool CBTree::InsertRec(CBTreeNode* node, void** element, CBTreeNode** right) {
    // The recursion ends on the null child below a leaf, and the leaf then takes the element with
    // no right node.
    if (!node) {
        *right = nullptr;
        return true;
    }
    bool equal;
    const unsigned p = Position(node, *element, m_compare, nullptr, &equal);
    if (!InsertRec(node->child[p], element, right))
        return false;
    const unsigned n = node->count;
    if (n < BTREE_MAX_KEYS) {
        for (unsigned i = n; i > p; --i) {
            node->key[i + 1] = node->key[i];
            node->child[i + 1] = node->child[i];
        }
        node->key[p + 1] = *element;
        node->child[p + 1] = *right;
        node->count = n + 1;
        return false;
    }
    // A full node splits around its middle so that both halves keep 8 keys.
    void* keys[BTREE_MAX_KEYS + 2];
    CBTreeNode* children[BTREE_MAX_KEYS + 2];
    children[0] = node->child[0];
    // Lays out all 17 keys in order. With p = 3 the new key becomes keys[4] and old keys 4 to 16
    // become 5 to 17. Keys 1 to 8 then stay, key 9 goes up and 10 to 17 go to the sibling.
    for (unsigned i = 1, j = 1; i <= BTREE_MAX_KEYS + 1; ++i) {
        if (i == p + 1) {
            keys[i] = *element;
            children[i] = *right;
        } else {
            keys[i] = node->key[j];
            children[i] = node->child[j];
            ++j;
        }
    }
    CBTreeNode* sibling = NewNode();
    for (unsigned i = 1; i <= BTREE_MIN_KEYS; ++i)
        node->key[i] = keys[i];
    for (unsigned i = 0; i <= BTREE_MIN_KEYS; ++i)
        node->child[i] = children[i];
    for (unsigned i = BTREE_MIN_KEYS + 1; i <= BTREE_MAX_KEYS; ++i) {
        node->key[i] = nullptr;
        node->child[i] = nullptr;
    }
    node->count = BTREE_MIN_KEYS;
    for (unsigned i = 1; i <= BTREE_MIN_KEYS; ++i)
        sibling->key[i] = keys[BTREE_MIN_KEYS + 1 + i];
    for (unsigned i = 0; i <= BTREE_MIN_KEYS; ++i)
        sibling->child[i] = children[BTREE_MIN_KEYS + 1 + i];
    sibling->count = BTREE_MIN_KEYS;
    *element = keys[BTREE_MIN_KEYS + 1];
    *right = sibling;
    return true;
}

bool CBTree::Remove(const void* key) {
    ASSERTMSG(!m_iterators, "!m_iterators");
    if (!m_root || !RemoveRec(m_root, key))
        return false;
    // Merging the root's last two children leaves it without keys; the merged node becomes the
    // root and the tree loses a level. For a leaf root child[0] is null, so the tree ends up
    // empty.
    if (!m_root->count) {
        CBTreeNode* old = m_root;
        m_root = old->child[0];
        MemFree(old);
    }
    return true;
}

bool CBTree::RemoveRec(CBTreeNode* node, const void* key) {
    bool equal;
    const unsigned p = Position(node, key, m_compare, nullptr, &equal);
    if (equal) {
        void* removed = node->key[p];
        if (IsLeaf(node)) {
            for (unsigned i = p; i < node->count; ++i)
                node->key[i] = node->key[i + 1];
            node->key[node->count--] = nullptr;
        } else {
            // An inner key is replaced by its in-order successor.
            node->key[p] = RemoveMin(node->child[p]);
            Fix(node, p);
        }
        m_spare.Free(removed);
        return true;
    }
    if (IsLeaf(node) || !RemoveRec(node->child[p], key))
        return false;
    // Each level refills its own child after the call returns, so the child is at most one key
    // short here, and a node drained by a merge is dealt with one level up.
    Fix(node, p);
    return true;
}

void* CBTree::RemoveMin(CBTreeNode* node) {
    if (IsLeaf(node)) {
        void* first = node->key[1];
        for (unsigned i = 1; i < node->count; ++i)
            node->key[i] = node->key[i + 1];
        node->key[node->count--] = nullptr;
        return first;
    }
    void* first = RemoveMin(node->child[0]);
    Fix(node, 0);
    return first;
}

// Restores child `index` of `parent` to at least 8 keys: borrow from a sibling with keys to
// spare, else merge with a sibling and the key that separates them.
void CBTree::Fix(CBTreeNode* parent, unsigned index) {
    CBTreeNode* child = parent->child[index];
    if (child->count >= BTREE_MIN_KEYS)
        return;
    CBTreeNode* left = index > 0 ? parent->child[index - 1] : nullptr;
    CBTreeNode* right = index < parent->count ? parent->child[index + 1] : nullptr;
    // A borrowed key rotates through the parent: the separator comes down into the child and the
    // sibling's nearest key takes its place. Moving the sibling's key straight across would put it
    // on the wrong side of the separator. The subtree next to that key goes along.
    if (left && left->count > BTREE_MIN_KEYS) {
        for (unsigned i = child->count; i >= 1; --i)
            child->key[i + 1] = child->key[i];
        for (unsigned i = child->count + 1; i >= 1; --i)
            child->child[i] = child->child[i - 1];
        child->key[1] = parent->key[index];
        child->child[0] = left->child[left->count];
        ++child->count;
        parent->key[index] = left->key[left->count];
        left->key[left->count] = nullptr;
        left->child[left->count] = nullptr;
        --left->count;
        return;
    }
    if (right && right->count > BTREE_MIN_KEYS) {
        child->key[child->count + 1] = parent->key[index + 1];
        child->child[child->count + 1] = right->child[0];
        ++child->count;
        parent->key[index + 1] = right->key[1];
        for (unsigned i = 1; i < right->count; ++i)
            right->key[i] = right->key[i + 1];
        for (unsigned i = 0; i < right->count; ++i)
            right->child[i] = right->child[i + 1];
        right->key[right->count] = nullptr;
        right->child[right->count] = nullptr;
        --right->count;
        return;
    }
    // Merge child `at + 1` into child `at` with separating key `at + 1`.
    const unsigned at = left ? index - 1 : index;
    CBTreeNode* a = parent->child[at];
    CBTreeNode* b = parent->child[at + 1];
    // The short child has 7 keys and its sibling exactly 8, so with the separator the result is
    // 16, just a full node.
    ASSERT(a->count + 1 + b->count <= BTREE_MAX_KEYS);
    a->key[a->count + 1] = parent->key[at + 1];
    for (unsigned i = 1; i <= b->count; ++i)
        a->key[a->count + 1 + i] = b->key[i];
    for (unsigned i = 0; i <= b->count; ++i)
        a->child[a->count + 1 + i] = b->child[i];
    a->count += 1 + b->count;
    MemFree(b);
    // Closes the gap that the separator and the freed node leave in the parent, which may itself
    // drop below 8 keys.
    for (unsigned i = at + 1; i < parent->count; ++i) {
        parent->key[i] = parent->key[i + 1];
        parent->child[i] = parent->child[i + 1];
    }
    parent->key[parent->count] = nullptr;
    parent->child[parent->count] = nullptr;
    --parent->count;
}

// The comparison passed here must order elements as the tree's own does, or the descent takes the
// wrong child.
void* CBTree::Find(const void* key, BTreeCompareProc compare, void* user) const {
    for (const CBTreeNode* node = m_root; node;) {
        bool equal;
        const unsigned p = Position(node, key, compare, user, &equal);
        if (equal)
            return node->key[p];
        node = node->child[p];
    }
    return nullptr;
}

void CBTree::FreeNodes(CBTreeNode* node) {
    if (!node)
        return;
    for (unsigned i = 0; i <= node->count; ++i)
        FreeNodes(node->child[i]);
    for (unsigned i = 1; i <= node->count; ++i)
        m_spare.Free(node->key[i]);
    MemFree(node);
}

void CBTree::Clear() {
    ASSERTMSG(!m_iterators, "!m_iterators");
    FreeNodes(m_root);
    m_root = nullptr;
    m_spare.FreeAll();
}

void* CBTreeIterator::Attach(CBTree* tree, bool forward) {
    Detach();
    m_tree = tree;
    ++tree->m_iterators;
    m_forward = forward;
    m_depth = 0;
    if (!tree->m_root) {
        Detach();
        return nullptr;
    }
    return Descend(tree->m_root);
}

// Pushes the path from `node` to the first leaf in the iterator's direction.
void* CBTreeIterator::Descend(CBTreeNode* node) {
    for (;;) {
        ASSERTMSG(m_depth < BTREE_MAX_DEPTH, "m_depth < BTREE_MAX_DEPTH");
        if (!node->child[0]) {
            const unsigned pos = m_forward ? 1 : node->count;
            m_stack[m_depth++] = {node, pos};
            return node->key[pos];
        }
        const unsigned pos = m_forward ? 0 : node->count;
        m_stack[m_depth++] = {node, pos};
        node = node->child[pos];
    }
}

void* CBTreeIterator::Last(CBTree* tree) {
    return Attach(tree, false);
}

void* CBTreeIterator::First(CBTree* tree) {
    return Attach(tree, true);
}

// The top of the stack is the current key; each level below it records the child that the
// walk descended into.
void* CBTreeIterator::Next() {
    if (!m_tree)
        return nullptr;
    Level& top = m_stack[m_depth - 1];
    CBTreeNode* node = top.node;
    if (node->child[0]) {
        if (m_forward) {
            return Descend(node->child[top.pos]);
        }
        // Going backward, what precedes key pos lies in child pos - 1. The position is lowered
        // first so that the level records the child taken.
        --top.pos;
        return Descend(node->child[top.pos]);
    }
    if (m_forward ? top.pos < node->count : top.pos > 1) {
        // Adding -1 to the unsigned position wraps round to one less.
        top.pos += m_forward ? 1 : -1;
        return node->key[top.pos];
    }
    // Climbs until a level has a key left in the walk's direction. Forward, child pos is finished
    // and key pos + 1 follows; backward, key pos itself comes next. That level stays on the stack
    // as the new top.
    for (--m_depth; m_depth; --m_depth) {
        Level& level = m_stack[m_depth - 1];
        if (m_forward ? level.pos < level.node->count : level.pos >= 1) {
            if (m_forward)
                ++level.pos;
            return level.node->key[level.pos];
        }
    }
    // Letting go of the tree at the end of the walk allows changes to it again, and further calls
    // return null.
    Detach();
    return nullptr;
}

void CBTreeIterator::Detach() {
    if (m_tree) {
        ASSERTMSG(m_tree->m_iterators, "m_iterators");
        --m_tree->m_iterators;
    }
    m_tree = nullptr;
    m_depth = 0;
}
