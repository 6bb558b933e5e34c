// The owning list's operations, shared by every item class: header set-up,
// append, and destruction of items and nodes.
#include <cstring>

#include "archive/archive.h"
#include "platform/os2.h"

namespace listimpl {

// Maintains a doubly linked list whose header carries a tag; Append and Destroy refuse a header
// without it, so InitHeader must run first. Destroy empties the list but leaves the tag, so the
// header can take items again.
void InitHeader(ListHeader* header, uint32_t releasePayload) {
  std::memset(header, 0, sizeof *header);
  header->tag = LIST_TAG;
  header->releasePayload = releasePayload;
}

ListNode* Append(ListHeader* header, BSRoot* item) {
  if (header->tag != LIST_TAG) return nullptr;
  ListNode* node = static_cast<ListNode*>(rtl::malloc(sizeof(ListNode)));
  // On failure the list is unchanged and the item has not been taken over.
  if (node == nullptr) return nullptr;
  std::memset(node, 0, sizeof *node);
  node->item = item;
  if (header->last != nullptr) {
    header->last->next = node;
    node->previous = header->last;
    header->last = node;
    ++header->count;
  } else {
    header->first = node;
    header->last = node;
    header->count = 1;
  }
  return node;
}

void Destroy(ListHeader* header, bool ownsItems) {
  if (header->tag != LIST_TAG) return;
  ListNode* node = header->first;
  while (node != nullptr) {
    // Read now, because the node is freed before the loop moves on.
    ListNode* successor = node->next;
    bool destroyed = false;
    if (ownsItems && node->item != nullptr) {
      delete node->item;
      destroyed = true;
    }
    if (header->first == node) header->first = node->next;
    if (header->last == node) header->last = node->previous;
    if (node->previous != nullptr) node->previous->next = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    --header->count;
    // An item deleted above must not be freed a second time; the others give back their memory
    // here without a destructor call.
    if (header->releasePayload != 0 && !destroyed) rtl::free(node->item);
    rtl::free(node);
    node = successor;
  }
}

}  // namespace listimpl
