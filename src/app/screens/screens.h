#pragma once

// Registers the screens of every route with the root view.
void installScreens();
