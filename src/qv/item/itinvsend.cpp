// The equipment specification request, until the item client's requests are in.
#include "qv/item/itcli.h"
#include "qv/svc/svc.h"

void ItemCliSendMsg8C(uint32_t inventoryId) {
    const uintptr_t words[] = {0x8C, inventoryId};
    SvcSendWords(words, 2);
}
