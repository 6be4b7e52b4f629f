#pragma once

// The scene objects the scripts reach through their values: the inventory
// item is the content's own. The scene model comes along for the files that
// include this header for it.

#include "Content/HoInventoryItem.h"
#include "Framework/ENamedArray.h"
#include "Framework/EProducer.h"
#include "Scenes/HoScene.h"
