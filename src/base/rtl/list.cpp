/*
 * Splices nodes into, out of and between rings closed by a terminator link. Going back, a link
 * points at another link; going forward, it holds a node address, and bit 0 marks the terminator.
 * Because the terminator acts as a link in a pretend node, insertion and removal at the ends use
 * the same steps as in the middle.
 */
#include "base/rtl/list.h"

void CListCore::Link(void* node, unsigned linkType, void* existingNode) {
    ASSERTMSG(node != existingNode, "node != existingNode");
    ASSERTMSG(!TermCheck(reinterpret_cast<uintptr_t>(node)), "!TermCheck(ptr)");
    CLink* link = LinkOf(node);
    CLink* existing = existingNode ? LinkOf(existingNode) : &m_terminator;
    // Makes relinking a move. It must come before the neighbours are read, since a node already
    // beside existing changes existing's pointers when it leaves.
    link->Unlink();
    switch (linkType) {
    case LIST_LINK_AFTER: {
        ASSERTMSG(m_linkOffset == CalcLinkOffset(existing), "linkOffset == CalcLinkOffset()");
        // With bit 0 cleared, the terminator's word is its address less the offset, so this sum
        // reaches the terminator link itself when existing is the tail.
        CLink* next =
            reinterpret_cast<CLink*>((existing->m_nextNode & ~uintptr_t(1)) + m_linkOffset);
        link->m_prevLink = existing;
        link->m_nextNode = existing->m_nextNode;
        next->m_prevLink = link;
        existing->m_nextNode = reinterpret_cast<uintptr_t>(node);
        break;
    }
    case LIST_LINK_BEFORE: {
        CLink* prev = existing->m_prevLink;
        link->m_prevLink = prev;
        link->m_nextNode = prev->m_nextNode;
        prev->m_nextNode = reinterpret_cast<uintptr_t>(node);
        existing->m_prevLink = link;
        break;
    }
    default:
        ASSERTMSG(false, "(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)");
    }
}

// Every node leaves at once, so each link is reset on its own without repairing its
// neighbours: one touch per node instead of three.
void CListCore::UnlinkAll() {
    uintptr_t word = m_terminator.m_nextNode;
    while (!TermCheck(word)) {
        CLink* link = LinkOf(reinterpret_cast<void*>(word));
        // Read before SelfLink overwrites the word.
        word = link->m_nextNode;
        link->SelfLink();
    }
    Reset(m_linkOffset);
}

void CListCore::MoveRange(CListCore* list, void* afterNode, void* beforeNode, unsigned linkType,
                          void* existingNode) {
    ASSERTMSG(m_linkOffset == list->m_linkOffset, "m_linkOffset == list->m_linkOffset");
    CLink* sourceTerminator = &list->m_terminator;
    ASSERTMSG(sourceTerminator != &m_terminator, "sourceTerminator != &m_terminator");
    if (linkType != LIST_LINK_AFTER && linkType != LIST_LINK_BEFORE)
        ASSERTMSG(false, "No valid case for switch variable 'linkType'");

    CLink* afterLink = afterNode ? LinkOf(afterNode) : sourceTerminator;
    CLink* beforeLink = beforeNode ? LinkOf(beforeNode) : sourceTerminator;
    if (beforeLink->m_prevLink == afterLink)
        return; // empty run

    CLink* firstLink = afterLink->NextLink();
    ASSERTMSG(firstLink != beforeLink, "firstLink != beforeLink");
    const uintptr_t firstNode = afterLink->m_nextNode;
    // A marked word here means afterNode is the tail, so no run can start behind it.
    ASSERTMSG(!TermCheck(firstNode), "firstNode");
    CLink* lastLink = beforeLink->m_prevLink;
    const uintptr_t lastNextNode = lastLink->m_nextNode;
    ASSERTMSG(lastLink != sourceTerminator, "lastNextNode");

    // Splice the run out of the source.
    afterLink->m_nextNode = lastNextNode;
    // The source is closed before the destination's neighbours are read below.
    beforeLink->m_prevLink = afterLink;

    // And in between the destination's neighbours, keeping its order.
    CLink* existing = existingNode ? LinkOf(existingNode) : &m_terminator;
    CLink* prev;
    CLink* next;
    if (linkType == LIST_LINK_AFTER) {
        prev = existing;
        next = reinterpret_cast<CLink*>((existing->m_nextNode & ~uintptr_t(1)) + m_linkOffset);
    } else {
        prev = existing->m_prevLink;
        next = existing;
    }
    firstLink->m_prevLink = prev;
    // The run's end takes prev's old word, mark included, so this must precede the write to prev.
    lastLink->m_nextNode = prev->m_nextNode;
    next->m_prevLink = lastLink;
    prev->m_nextNode = firstNode;
}
