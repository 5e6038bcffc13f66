// Texts of the quick-setup page and of the prompt that suggests it.
import bitmasks from './quickSetup/bitmasks.js'
import enums from './quickSetup/enums.js'
import paramDesc from './quickSetup/paramDesc.js'
import params from './quickSetup/params.js'

export default {
  params,
  paramDesc,
  enums,
  bitmasks,
  prompt: {
    title: 'Setup recommended',
    message: 'Several required settings on this flight controller are still missing. Open the setup wizard?',
    dontAsk: "Don't ask again",
    later: 'Later',
    open: 'Open wizard',
  },
}
