#pragma once
// What the converter windows and the main window's conversion entry points take
// from the main window: the destination paths of a route, the estimate's inputs,
// the request a route runs with, and the finishing of a run.
#include <QString>

#include "converter/conversion_estimates.h"
#include "converter/conversion_routes.h"
#include "converter/conversion_runner.h"

class CPlenvov10Dlg;

// The output paths beside the open file, rebuilt from its own path (never from
// its working copy's name).
void RebuildOutputPaths(CPlenvov10Dlg& dlg);
// The destination name a route starts with in folder: the open file's name with
// the target's extension, or a free numbered variant where that is the file itself.
QString DefaultDestinationName(CPlenvov10Dlg& dlg, const plenvo::converter::ConversionRoute& route,
                               const QString& folder);
// Folder + name into the main window's output path of the route (and the WAV
// path beside it for the routes that decode there first).
void StoreDestination(CPlenvov10Dlg& dlg, const plenvo::converter::ConversionRoute& route,
                      const QString& folder, const QString& name);
// The destination the route writes: the main window's output path of the route.
QString DestinationOf(CPlenvov10Dlg& dlg, const plenvo::converter::ConversionRoute& route);

// The settings and the open file's values an estimate reads.
plenvo::converter::EstimateInputs EstimateInputsOf(CPlenvov10Dlg& dlg);

// Runs the route of `type` for the open file under the main window's job host,
// reporting to the converting window, and then finishes as the route says (or
// closes the converting window after a stop, a "No" or a failure).
void RunConverterRoute(CPlenvov10Dlg& dlg, int type);
