// Everything of the automation runtime in one include.
#pragma once

#include "automation/bstr.h"
#include "automation/codepage.h"
#include "automation/comptr.h"
#include "automation/datetime.h"
#include "automation/guard.h"
#include "automation/guid.h"
#include "automation/module.h"
#include "automation/object.h"
#include "automation/oleauto.h"
#include "automation/safearray.h"
#include "automation/types.h"
#include "automation/unknwn.h"
#include "automation/variant.h"
