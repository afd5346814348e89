/*
 * Turns each tiling or cascading command into an Arrange code for the application, returning S_OK
 * even when none exists.
 */
#include "window_command.h"

#include "application.h"
#include "mod_methods.h"

HRESULT CWindow::TileVertical() {
  if (CApplication* app = TheApplication()) app->Arrange(2);
  return S_OK;
}

HRESULT CWindow::TileHorizontal() {
  if (CApplication* app = TheApplication()) app->Arrange(1);
  return S_OK;
}

HRESULT CWindow::Cascade() {
  if (CApplication* app = TheApplication()) app->Arrange(0);
  return S_OK;
}
