// Everything of the automation runtime in one include.
#pragma once

#include "automation/bstr.h"
#include "automation/codepage.h"
#include "automation/guid.h"
#include "automation/oleauto.h"
#include "automation/types.h"
#include "automation/unknwn.h"
