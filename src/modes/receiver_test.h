#pragma once

// Menu entries 1 and 2: the receiver line live, as characters or as a pixel raster.
void TestReceiverText();
void TestReceiverGraphic();
