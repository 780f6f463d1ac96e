// A header of the bridge.
#pragma once
