// Private to the props: the cell grid and the models they hold.
#pragma once

#include "engine/map/props/props.h"

void PropsPartitionCreate(MapProps* props);
// False when filing the prop would pass the partition's entry budget (a hostile radius).
bool PropsPartitionInsert(MapProps* props, uint32_t index);
void PropsReleaseModels(MapProps* props);
