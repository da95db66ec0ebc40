// Steps shared by the view session's source files.
#pragma once

#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/session/session.h"
#include "Pixolet/session/view_session.h"

namespace pl {

// The session's data, document, view and canvas under the not-busy rule:
// 2 when any is missing, 0x42002 while an apply runs.
struct ViewParts {
  ImxSessionData* data;
  ImxDocument* document;
  ImageView* view;
  DisplayCanvas* canvas;
};
ResultCode View_Parts(ImxSession* session, ViewParts* parts);

// The view state of the session's data, or NULL.
ImxViewState* View_State(const ImxSessionData* data);

// Holds updates of the view and the canvas (and its cache levels) while a
// change is drawn; the destructor restores the view's previous hold.
class ViewHold {
 public:
  explicit ViewHold(const ViewParts& parts);
  ~ViewHold();
  ViewHold(const ViewHold&) = delete;
  ViewHold& operator=(const ViewHold&) = delete;

 private:
  ImageView* view_;
  DisplayCanvas* canvas_;
  int32_t previous_;
};

// The output's centre, or the point when one is given.
POINT View_PointOrCentre(const ImxDocument* document, const POINT* point);
// Renders the picture into the frame and presents the whole output.
ResultCode View_RenderAndPresent(const ViewParts& parts);
// Draws the canvas strips the scrolls left at reduced quality, then marks
// the repair done; the zoom cache ends in normal mode.
ResultCode View_RepairScroll(ImxSessionData* data);
// Destroys the repair timer.
void View_StopTimer(ImxViewState* state);

}  // namespace pl
