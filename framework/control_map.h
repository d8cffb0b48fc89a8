// The control map: with TALLYDESK_CONTROL_MAP=FILE in the environment the
// program keeps FILE up to date with every visible control of every open
// window, so a script driving the real window under a virtual X screen
// (scripts/screenshots) finds a button by its name instead of by a pixel
// position that changes whenever the window's layout does.
//
// One line per visible widget, fields separated by tabs:
//   <top window's X id> <kind> <name> <x> <y> <width> <height> <state> <value>
//   <object name>
// x and y are global (screen) coordinates. name is the accessible name, else
// the text a button, check box, label or group box shows, else the window's
// title; a record list's visible rows follow their list as kind "row" with
// the cells joined by " | ". state is "enabled" or "disabled", plus
// ",checked" and ",focus" where they hold. value is an edit's text with line
// breaks written as "\n". object name is the widget's (a template's control
// is "ctl<id>", a list's row "row<n>"). The file is replaced whole (written beside it and
// renamed), at most every 100 ms and only when something changed.
#pragma once

class QObject;

// Starts the upkeep when the variable names a file and returns the object
// that keeps it going (a child of the application: deleting it stops the
// upkeep); null otherwise. Call once the application object exists.
QObject* StartControlMapIfAsked();
