#pragma once

// Precompiled once for every library of windows (see cmake/Subsystem.cmake):
// the plain modules' header and the widgets most windows are made of.
#include "LogicPch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
