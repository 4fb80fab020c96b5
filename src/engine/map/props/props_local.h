// Private to the props: the cell grid and the models they hold.
#pragma once

#include "engine/map/props/props.h"

void PropsPartitionCreate(MapProps* props);
void PropsPartitionInsert(MapProps* props, uint32_t index);
void PropsReleaseModels(MapProps* props);
