#pragma once

#include "CleanKit/Pulse/MachinePulse.h"

#include <functional>

class QWidget;

namespace ostrel {

class PageModels;
class ConfirmSheet;

// The confirmations before a program is quit, ended or restarted, shared by the pulse card and
// the Memory page. The sheet closes itself on either button; a confirmed one hands the program,
// as it was when its button was pressed, to the live pulse and then runs `confirmed`.
namespace ProgramSheet {

ConfirmSheet* quit(PageModels& models, const MachinePulse::Hog& hog, QWidget* parent,
                   std::function<void()> confirmed = {});
ConfirmSheet* restart(PageModels& models, const MachinePulse::Hog& hog, QWidget* parent,
                      std::function<void()> confirmed = {});

}  // namespace ProgramSheet
}  // namespace ostrel
