// The item server messages: each handler applies one change to the item client's record.
#include "base/rtl/log.h"
#include "net/proto/protoitem.h"
#include "qv/item/itcli_local.h"
#include "qv/svc/svc.h"

void ItemCliRegisterMessages() {}

void ItemCliUnregisterMessages() {}
