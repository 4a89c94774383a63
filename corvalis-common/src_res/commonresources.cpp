/*
 * Registers the src_res resources through Q_INIT_RESOURCE, which must be used outside any
 * namespace.
 */
#include "src_res/commonresources.h"

#include <QtGlobal>

void initCommonResources()
{
    Q_INIT_RESOURCE(src_res);
}
