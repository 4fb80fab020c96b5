// Private to the props: the cell grid and the models they hold.
#pragma once

#include "map/props/props.h"

void PropsPartitionCreate(MapProps* props);
// False when filing the prop would pass the partition's entry budget (a hostile radius).
bool PropsPartitionInsert(MapProps* props, uint32_t index);
void PropsReleaseModels(MapProps* props);
// Moves the prop to a circle of the new radius; false (nothing moved) past the entry budget.
bool PropsPartitionResize(MapProps* props, uint32_t index, float radius);
const PropModelServices& PropsModels();
// Makes the prop's model when it has none and the model layer has not refused it.
void PropsCreateModel(MapProps* props, Prop* prop);
// min(detail x 21504, 36864) for the detail factor now set.
float PropsViewDistance();
