// Texts of the flight-data map: its context menu, toolbox, points of interest and info strip.
export default {

}
